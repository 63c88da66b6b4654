// Colour picker library: the browser's own colour chooser writes "#RRGGBB" into the field.
function WColorPicker(img,field){if(!field)return;var c=document.createElement("input");c.type="color";
var v=/^#?([0-9a-f]{6})$/i.exec(field.value);if(v)c.value="#"+v[1].toLowerCase();c.style.cssText="position:absolute;opacity:0;width:1px;height:1px";
c.addEventListener("input",function(){field.value=c.value.toUpperCase();field.style.backgroundColor=c.value;});
c.addEventListener("change",function(){if(c.parentNode)c.parentNode.removeChild(c);});(img.parentNode||document.body).appendChild(c);c.click();}
