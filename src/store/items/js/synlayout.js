// Layout view of the synoptic editor: an actor's frame (id "C_0002" + its number) is moved with the mouse,
// or resized with ctrl held; with shift held the first move chooses the one axis that changes until the
// button is released. Each move writes top.left.height.width into the actor's hidden position field
// ("C_0001" + number), which the drawing's form posts.
var gDLX=0,gDLY=0,gDLockX=false,gDLockY=false,gDFrame=null,gDField=null,gDCover=null;
function _DPx(v,d){var n=parseInt(v,10);return isNaN(n)?d:n;}
function DMD(e){e=e||window.event;var el=e.target||e.srcElement;
while(el&&!(el.id&&String(el.id).indexOf("C_0002")===0))el=el.parentNode;
if(!el){gDFrame=null;return true;}
gDLX=e.clientX;gDLY=e.clientY;gDLockX=false;gDLockY=false;
var n=String(el.id).substr(6,4);gDFrame=el;
gDField=document.getElementById("C_0001"+n);gDCover=document.getElementById("C_0003"+n);
if(gDField)gDField.value="";
// The cover is a picture: without this the browser would start dragging it.
if(e.preventDefault)e.preventDefault();return false;}
function DMM(e){e=e||window.event;if(!gDFrame)return true;
var dx=e.clientX-gDLX,dy=e.clientY-gDLY;if(dx===0&&dy===0)return false;
if(e.shiftKey){if(!gDLockX&&!gDLockY){if(dx!==0)gDLockX=true;else gDLockY=true;}
if(gDLockX)dy=0;else dx=0;}
var s=gDFrame.style;
var top=_DPx(s.top,gDFrame.offsetTop),left=_DPx(s.left,gDFrame.offsetLeft);
var w=_DPx(s.width,gDFrame.offsetWidth),h=_DPx(s.height,gDFrame.offsetHeight);
if(e.ctrlKey){w=Math.max(2,w+dx);h=Math.max(2,h+dy);s.width=w+"px";s.height=h+"px";
if(gDCover){gDCover.width=Math.max(2,w-2);gDCover.height=Math.max(2,h-2);}}
else{left+=dx;top+=dy;s.left=left+"px";s.top=top+"px";}
gDLX=e.clientX;gDLY=e.clientY;
if(gDField)gDField.value=top+"."+left+"."+h+"."+w;
if(e.preventDefault)e.preventDefault();return false;}
function DMU(){gDFrame=null;gDField=null;gDCover=null;return true;}
function DMO(e){e=e||window.event;var el=e.target||e.srcElement;if(el&&el.style)el.style.cursor="move";}
document.addEventListener("mousedown",DMD,false);
document.addEventListener("mousemove",DMM,false);
document.addEventListener("mouseup",DMU,false);
document.addEventListener("mouseover",DMO,false);
document.addEventListener("dragstart",function(e){if(gDFrame)e.preventDefault();},false);
