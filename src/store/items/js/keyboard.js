// Keyboard library: an on-screen keyboard for touch screens, shown under the focused text field.
var gVKb=null,gVKbField=null;
function VKbInit(){document.addEventListener("focusin",function(e){var t=e.target;if(t.tagName==="INPUT"&&(t.type==="text"||t.type==="password")){gVKbField=t;VKbShow();}});}
function VKbShow(){if(gVKb){gVKb.style.display="";return;}var b=document.createElement("div");b.style.cssText="position:fixed;bottom:0;left:0;right:0;background:#d4d0c8;padding:4px;text-align:center;z-index:2000";
var rows=["1234567890","AZERTYUIOP","QSDFGHJKLM","WXCVBN.-_@"];rows.forEach(function(r){var d=document.createElement("div");r.split("").forEach(function(k){d.appendChild(VKbKey(k,k));});b.appendChild(d);});
var d=document.createElement("div");d.appendChild(VKbKey("\u2190","BS"));d.appendChild(VKbKey("\u2423"," "));d.appendChild(VKbKey("\u2715","HIDE"));b.appendChild(d);document.body.appendChild(b);gVKb=b;}
function VKbKey(label,k){var e=document.createElement("button");e.type="button";e.textContent=label;e.style.cssText="min-width:36px;height:36px;margin:2px;font-size:16px";
e.addEventListener("mousedown",function(ev){ev.preventDefault();if(k==="HIDE"){gVKb.style.display="none";return;}var f=gVKbField;if(!f)return;
if(k==="BS")f.value=f.value.slice(0,-1);else f.value+=k.toLowerCase?k.toLowerCase():k;f.dispatchEvent(new Event("input"));});return e;}
