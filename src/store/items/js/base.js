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
if(!v)v=gWDragValue;var t=e.target;if(window.WDDNewAct&&WDDNewAct(e,v))return;if(u){var f=document.forms[0];if(!f)return;var i=document.createElement("input");
i.type="hidden";i.name="WDDV";i.value=v;f.appendChild(i);f.action=u;f.submit();}else if(t){var b=t.id?document.getElementById(t.id+"_"):null;
if(b&&"value"in b)b.value=v;else if("value"in t)t.value=v;}}
// Fields that depend on others are written by the server: nothing to redo here.
function WProcessDependent(){}
// Sizes of the shell's frames, which the choice panel passes to the main frame ("SCD").
function _GetFrameWidth(n){var f=_Frame(n);return f?f.innerWidth:0;}
function _GetFrameHeight(n){var f=_Frame(n);return f?f.innerHeight:0;}
// The shell's frameset picks the layout that fits the window unless the request named one: a narrow
// window gets the small-screen layout, a wide one the large layout.
function WShellFitLayout(s){var w=window.innerWidth||0;if(!w||window.top!==window)return;
if(s===(w<640))return;var u=String(location.href).split("#")[0];
location.replace(u+(u.indexOf("?")<0?"?":"&")+"SScreen="+(w<640?"1":"0"));}
// Compatibility layer: pages written for the shell assign document.URL to load a page (also in another
// frame, whose page may not load this library), find a frame by its name with getElementById and read its
// document, read the URL attribute of a menu cell as a property and quote style values; current browsers
// need these spelled out. Every window of the shell that this page can reach gets the layer, made in that
// window's own realm (a function of a page that has gone could not load anything).
var gWCompatSource="var D=Document.prototype;if(D.getElementById.gWCompat)return;"
+"var d=Object.getOwnPropertyDescriptor(D,'URL');if(d&&d.get&&!d.set)Object.defineProperty(D,'URL',{configurable:true,"
+"enumerable:d.enumerable,get:d.get,set:function(v){var x=this.defaultView;if(x)x.location.href=v;}});"
+"var gi=D.getElementById;var ge=function(i){var e=gi.call(this,i);if(e||!this.getElementsByName)return e;"
+"var n=this.getElementsByName(i);return n.length&&/^I?FRAME$/.test(n[0].tagName)?n[0]:null;};ge.gWCompat=true;D.getElementById=ge;"
+"var g=function(){return this.contentDocument;};[window.HTMLFrameElement,window.HTMLIFrameElement].forEach(function(c){"
+"if(c&&!('document'in c.prototype))Object.defineProperty(c.prototype,'document',{configurable:true,get:g});});"
+"var H=HTMLElement.prototype;if(!('URL'in H))Object.defineProperty(H,'URL',{configurable:true,"
+"get:function(){return this.getAttribute('URL');}});";
(function(){function patch(w){try{w.Function(gWCompatSource)();}catch(e){}}
function walk(w){patch(w);try{for(var i=0;i<w.frames.length;i++)walk(w.frames[i]);}catch(e){}}
patch(window);try{walk(window.top);}catch(e){}
function fix(){walk(window.top);var s=document.querySelectorAll("[style]");for(var i=0;i<s.length;i++){var a=s[i].getAttribute("style");
var b=a.replace(/:\s*'([^']*)'/g,":$1").replace(/cursor\s*:\s*hand/gi,"cursor:pointer").replace(/font-size\s*=\s*(\d+)/gi,"font-size:$1px");
if(b!==a)s[i].setAttribute("style",b);}}
if(document.readyState==="loading")document.addEventListener("DOMContentLoaded",fix);else fix();})();
