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
// The frame or inline frame element named n, looked for from the top window down; nil when none.
function WFrameSearch(n){function s(w){try{var d=w.document,f=d.getElementsByName(n);for(var i=0;i<f.length;i++)
if(/^I?FRAME$/.test(f[i].tagName))return f[i];for(i=0;i<w.frames.length;i++){var r=s(w.frames[i]);if(r)return r;}}catch(e){}return null;}
return s(window.top);}
// Frames of the synoptic editor: the panel reaches the drawing's document through the frame's Document.
(function(){var g=function(){return this.contentDocument;};[window.HTMLFrameElement,window.HTMLIFrameElement].forEach(function(c){
if(c&&!('Document'in c.prototype))Object.defineProperty(c.prototype,'Document',{configurable:true,get:g});});})();
// A window whose form is being posted into it says so (gWSubmitPending) until the answer replaces its document.
(function(){var P=window.HTMLFormElement&&HTMLFormElement.prototype;if(!P||P.submit.gWMark)return;var s=P.submit;
function own(f){var t=f&&f.getAttribute?f.getAttribute("target"):"";return !t||t==="_self";}
var m=function(){try{if(own(this))(this.ownerDocument.defaultView||window).gWSubmitPending=1;}catch(e){}return s.apply(this,arguments);};
m.gWMark=true;P.submit=m;window.addEventListener("submit",function(e){if(own(e.target))window.gWSubmitPending=1;},true);})();
function _WPending(w){try{if(w.gWSubmitPending)return true;for(var i=0;i<w.frames.length;i++)if(_WPending(w.frames[i]))return true;}catch(e){}return false;}
var gWPendingSource="function p(w){try{if(w.gWSubmitPending)return true;for(var i=0;i<w.frames.length;i++)if(p(w.frames[i]))return true;}catch(e){}return false;}";
// A frame reloaded while a form of it (or of a frame inside it) is being posted would cancel that post: the
// reload waits, in the frame's own realm (this page may be replaced meanwhile), for the answer (5 s at most).
function WSrcReLoad(n,u){var f=_Frame(n);if(!f)f=window;
if(f!==window&&_WPending(f)){try{f.Function("u",gWPendingSource+"var k=0;(function t(){if(p(window)&&k++<100){setTimeout(t,50);return;}"
+"if(u)location.replace(u);else location.reload();})();")(u);return;}catch(e){}}
if(u)f.location.replace(u);else f.location.reload();}
// Posts the first form of window w once the post of window d has been answered (5 s at most).
function _WSubmitAfter(w,d){try{w.Function("d","var k=0;(function t(){var q=false;try{q=!!d.gWSubmitPending;}catch(e){}"
+"if(q&&k++<100){setTimeout(t,50);return;}var f=document.forms[0];if(f)f.submit();})();")(d);}catch(e){}}
// A drop on the synoptic editor's drawing (class "WDDDropNewAct"): the drop position and the dragged text
// go to the hidden field "C_0000" (posted button 13), the drawing's form is posted, then the editor's panel,
// which then lists the new actor. True when the drop was the editor's.
function WDDNewAct(e,v){var z=e.currentTarget&&e.currentTarget.className!==undefined?e.currentTarget:e.target;
if(!z||!/(^|\s)WDDDropNewAct(\s|$)/.test(String(z.className)))return false;var c=document.getElementById("C_0000");
if(!v||!c)return true;c.value=e.clientY+"."+e.clientX+".30.30."+v;var g=document.forms.WFORM||document.forms[0];if(!g)return true;
g.submit();var pf=_Frame("WSynEdite");if(pf&&pf!==window)_WSubmitAfter(pf,window);return true;}
// A background sound (bgsound) plays through an audio element beside it; a loop count other than 0 and 1 loops.
(function(){function play(){var b=document.getElementsByTagName("bgsound");for(var i=0;i<b.length;i++){if(b[i].gWAudio)continue;
var a=document.createElement("audio");a.src=b[i].getAttribute("src")||"";var l=b[i].getAttribute("loop");a.loop=!!l&&l!=="0"&&l!=="1";
b[i].gWAudio=a;b[i].parentNode.insertBefore(a,b[i]);try{var p=a.play();if(p&&p.catch)p.catch(function(){});}catch(e){}}}
if(document.readyState==="loading")document.addEventListener("DOMContentLoaded",play);else play();})();
