// Shell library: sub-windows, the header bar's buttons, slide boxes and structure changes.
var gWSub=null;
function WGUIInit(){var s=document.querySelectorAll("[WClass=WSlide] tr[WOpened]");for(var i=0;i<s.length;i++)WMSlideShow(s[i],s[i].getAttribute("WOpened")==="1");}
// A sub-window is a framed box over the page; the page inside closes it through its opener.
function WGUIOpenSubWindow(u,o,w,h){WGUICloseSubWindow();var b=document.createElement("div");
b.style.cssText="position:fixed;z-index:1000;left:50%;top:20%;background:#fff;border:2px solid #3c5a9a;box-shadow:0 4px 18px rgba(0,0,0,.4)";
var f=document.createElement("iframe");f.name="WChoice";f.src=u;f.style.cssText="border:0;display:block;width:"+parseInt(w||400,10)+"px;height:"+parseInt(h||140,10)+"px";
b.style.marginLeft=(-parseInt(w||400,10)/2)+"px";b.appendChild(f);document.body.appendChild(b);gWSub=b;
f.addEventListener("load",function(){try{f.contentWindow.Opener=window;}catch(e){}});}
function WGUICloseSubWindow(){if(gWSub&&gWSub.parentNode)gWSub.parentNode.removeChild(gWSub);gWSub=null;}
function WOnStructureChange(){WGUICloseSubWindow();window.location.reload();}
function WParamShowHide(){var t=document.querySelectorAll("[WParam]");for(var i=0;i<t.length;i++)t[i].style.display=t[i].style.display==="none"?"":"none";}
// A form in a sub-window keeps its header bar; outside one it needs no close button.
function WAutoHideForm(){if(window.parent===window){var b=document.querySelectorAll("img[src$='-30478']");for(var i=0;i<b.length;i++)if(b[i].parentNode)b[i].style.display="none";}}
function WMSlideShow(r,o){var t=r.parentNode;var s=false;for(var i=0;i<t.rows.length;i++){var x=t.rows[i];if(x===r){s=true;continue;}
if(!s)continue;if(x.hasAttribute("WOpened"))break;x.style.display=o?"":"none";
// A group written closed hides its content box too.
var d=x.cells.length?x.cells[0].firstElementChild:null;if(d&&d.tagName==="DIV")d.style.display=o?"":"none";}r.setAttribute("WOpened",o?"1":"0");
var m=r.querySelector("img");var g=r.closest("table");if(m&&g){var a=g.getAttribute(o?"iOp":"iCl");if(a)m.src=a;}}
function WMSlideOnClick(){var e=window.event;var r=e&&e.target?e.target.closest("tr"):null;if(r)WMSlideShow(r,r.getAttribute("WOpened")!=="1");}
// Slides of the shell: a group or a page opened in the choice panel, which unfolds to show it.
function WGUISlideOpen(t,u){var m=window.top;var c=m.frames["WChoice"];if(!c)return;c.location.href=u;
if(m.WChoiceShowHide)m.WChoiceShowHide(1);}
function WMSlideAddGroup(t,p,u,k){WGUISlideOpen(t,u);}
