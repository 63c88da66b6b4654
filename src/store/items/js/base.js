// Base library: loaded by every page. Helpers on URLs, frames and positions.
function _FieldGet(t,n,s){var f=String(t).split(s);return n>=1&&n<=f.length?f[n-1]:"";}
function _RemoveItemFromURL(u,k){var p=String(u).split("?");if(p.length<2)return p[0];
var q=p[1].split("&").filter(function(a){return a!==""&&a.split("=")[0].toUpperCase()!==String(k).toUpperCase();});
return q.length?p[0]+"?"+q.join("&"):p[0];}
function _URLChangeIdService(u,s){var m=String(u).replace(/\/WSID\d{10}/,"");return s?m.replace(/^(https?:\/\/[^\/]+)/,"$1/WSID"+s):m;}
function _GetPosY(e){var y=0;while(e){y+=e.offsetTop||0;e=e.offsetParent;}return y;}
function _Frame(n){var w=window.top;try{if(w.frames[n])return w.frames[n];}catch(e){}
var f=document.getElementsByName(n);return f.length&&f[0].contentWindow?f[0].contentWindow:null;}
function WSrcLoad(n,u){var f=_Frame(n);if(f)f.location.href=u;else window.location.href=u;}
function WSrcReLoad(n,u){var f=_Frame(n);if(!f)f=window;if(u)f.location.replace(u);else f.location.reload();}
function WFrameSubmit(n){var f=_Frame(n)||window;var d=f.document;if(d&&d.forms.length)d.forms[0].submit();}
function WPrint(){var h=document.querySelectorAll("[WPrint]");for(var i=0;i<h.length;i++)h[i].style.display="none";
window.print();for(i=0;i<h.length;i++)h[i].style.display="";}
// Drag and drop of node paths: a dragged element carries its value, a drop target posts it.
var gWDragValue="";
function WDD1(){var e=window.event,t=e&&e.target;if(!t||!t.getAttribute)return;var v=t.getAttribute("value")||t.getAttribute("src")||"";
gWDragValue=v;if(e.dataTransfer)e.dataTransfer.setData("text/plain",v);}
function WDD2(){var e=window.event;if(e)e.preventDefault();}
function WDD3(u){var e=window.event;if(!e)return;e.preventDefault();var v=e.dataTransfer?e.dataTransfer.getData("text/plain"):gWDragValue;
if(!v)v=gWDragValue;var t=e.target;if(u){var f=document.forms[0];if(!f)return;var i=document.createElement("input");
i.type="hidden";i.name="WDDV";i.value=v;f.appendChild(i);f.action=u;f.submit();}else if(t&&"value"in t){t.value=v;}}
// Pages with fields that depend on others call this every second; the server writes those fields
// into the page itself, so there is nothing to redo in the browser.
function WProcessDependent(){}
