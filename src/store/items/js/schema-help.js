// Schema pages' helpers: the info box that blocks and pin values open on mouse-over. Its text is a list of
// pieces "|" + letter + ">" + text: "t>" a line of text, "c>" a link into the choice frame, "u>" a link into
// the parameter frame (the link's URL, ">", its caption).
var gWInfoBox=null;
function WInfoPieces(s){var r=[];var p=String(s||"").split("|");for(var i=0;i<p.length;i++){var x=p[i];if(x.length<2||x.charAt(1)!==">")continue;
r.push({k:x.charAt(0),t:x.substr(2)});}return r;}
function WInfoOpen(el,text){WInfoClose();var s=text!==undefined?text:(el&&el.getAttribute?el.getAttribute("data-tip"):"");
var b=document.createElement("div");b.id="WInfoBox";
b.style.cssText="position:absolute;z-index:50;background:#FFFFE1;border:1px solid #808080;padding:2px 4px;font:11px Arial;white-space:nowrap";
var ps=WInfoPieces(s);for(var i=0;i<ps.length;i++){var p=ps[i];var line=document.createElement("div");
if(p.k==="t"){line.textContent=p.t;}else{var c=p.t.indexOf(">");var a=document.createElement("a");a.href="#";
a.textContent=c>=0?p.t.substr(c+1):p.t;var u=c>=0?p.t.substr(0,c):p.t;
a.onclick=(function(k,u){return function(){WInfoFollow(k,u);return false;};})(p.k,u);line.appendChild(a);}
b.appendChild(line);}
var r=el&&el.getBoundingClientRect?el.getBoundingClientRect():{left:0,bottom:0};
b.style.left=(r.left+window.scrollX)+"px";b.style.top=(r.bottom+window.scrollY+2)+"px";document.body.appendChild(b);gWInfoBox=b;}
function WInfoClose(){if(gWInfoBox&&gWInfoBox.parentNode)gWInfoBox.parentNode.removeChild(gWInfoBox);gWInfoBox=null;}
function WInfoFollow(k,u){try{if(k==="c"){var m=window.top;if(m.frames["WChoice"])m.frames["WChoice"].location.href=u;return;}
var f=parent.frames[gIFrameParamName];if(f){f.location.href=u;return;}}catch(e){}window.location.href=u;}
// The URL of a picture reference: a library picture number, or a URL as it is.
function WPictureUrl(r){var x=WImageRefToK2(String(r));x=String(x);return /^[0-9]+$/.test(x)?gLibGif+x:x;}
