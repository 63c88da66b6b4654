// Linear coefficients library: computes A and B of y = A x + B from two points asked of the operator.
function WFnctAff(img,idX,idA,idB,calcImg,okImg,flag,title){var a=document.getElementById(idA),b=document.getElementById(idB);if(!a||!b)return;
var p=window.prompt(title||"x1;y1;x2;y2","0;0;1;1");if(p===null)return;var v=p.split(/[;,\s]+/).map(Number);
if(v.length<4||v.some(isNaN)||v[2]===v[0])return;var A=(v[3]-v[1])/(v[2]-v[0]);a.value=String(A);b.value=String(v[1]-A*v[0]);}
