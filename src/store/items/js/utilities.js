// Utilities library: forms copied between frames and heights that fill the window.
function WFormCopyTo(d){var s=document.forms[0];if(!s||!d)return;for(var i=0;i<s.elements.length;i++){var e=s.elements[i];
if(!e.name||e.type==="button"||e.type==="submit")continue;var t=d.elements[e.name];if(!t){t=d.ownerDocument.createElement("input");
t.type="hidden";t.name=e.name;d.appendChild(t);}if(e.type==="checkbox"||e.type==="radio"){if("checked"in t&&t.type===e.type)t.checked=e.checked;
else t.value=e.checked?e.value:"";}else t.value=e.value;}}
function WFillHeight(id){var e=document.getElementById(id);if(!e)return;var h=window.innerHeight-_GetPosY(e);if(h>=0)e.style.height=h+"px";}
