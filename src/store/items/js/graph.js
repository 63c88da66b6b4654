// The x-y graph of editable curves, drawn with DIVs and images only. The server writes an empty TABLE whose id
// is the graph's name, then calls WGraphCreate, WGraphAddCurve (per curve) and WGraphStart on load. Every
// point keeps "X|Y" in a hidden input named "C_" + 4-digit row + 4-digit column inside the page's form, so
// that the form's post carries the curve back. Points are placed relative to the graph's cell.
var gWGraphDrag=null;
function JSBuildCellName(row,col){function p(n){n=String(Math.max(0,Math.floor(n)));while(n.length<4)n="0"+n;return n.slice(-4);}return "C_"+p(row)+p(col);}
function WGraphField(t,n,s){var f=String(t).split(s);return n>=1&&n<=f.length?f[n-1]:"";}
function WGraphFieldSet(t,n,s,v){var f=String(t).split(s);while(f.length<n)f.push("");f[n-1]=String(v);return f.join(s);}
function WGraphImageURL(id){return typeof _ImageBDURL=="function"?_ImageBDURL(id):"/WEB/LIB.gif-"+id;}
function WGraphCreate(name,pImg,pSize,bImg,w,h,gx,gy,gw,gh,xs,xe,ys,ye,sh,sv,xl,yl,prec){
 var t=document.getElementById(name);if(!t)return;
 var g={name:name,table:t,xs:xs,xe:xe,ys:ys,ye:ye,w:w,h:h,gx:gx,gy:gy,gw:gw,gh:gh,pImg:pImg,pSize:pSize,xl:xl,yl:yl,prec:prec,started:false,curves:[]};
 g.XSize=(xe-xs)!=0?gw/(xe-xs):1;g.YSize=(ye-ys)!=0?gh/(ye-ys):1;g.HStep=sh*g.XSize;g.VStep=sv*g.YSize;
 g.left=parseInt(t.getAttribute("TableLeft")||"0",10)||0;g.top=parseInt(t.getAttribute("TableTop")||"0",10)||0;
 t.style.borderCollapse="collapse";
 var c=t.insertRow(0).insertCell(0);c.id=name+"G";c.style.position="relative";c.style.padding="0px";
 var im=document.createElement("img");im.src=WGraphImageURL(bImg);im.width=w;im.height=h;im.border=0;im.style.display="block";im.style.margin="2px 0px 0px 2px";
 c.appendChild(im);g.cell=c;g.areaLeft=2+gx;g.areaTop=2+gy;
 var v=t.insertRow(1).insertCell(0);v.id=name+"V";g.inputs=v;
 t.WGraph=g;
}
function WGraphOf(name){var t=document.getElementById(name);return t&&t.WGraph?t.WGraph:null;}
function WGraphMakeCurve(g,name,rowBase,col,colour,lw,mode){return {graph:g,name:name,rowBase:rowBase,col:col,colour:colour,lw:Math.max(1,lw),mode:mode,points:[],segs:[]};}
function WGraphAddCurve(gname,name,rowBase,col,colour,lw,mode,an,ac,alw,axo,ayo,list){
 var g=WGraphOf(gname);if(!g)return;var cv=WGraphMakeCurve(g,name,rowBase,col,colour,lw,mode);g.curves.push(cv);
 var entries=String(list).split(";"),pos=0;
 for(var i=0;i<entries.length;i++){
  if(entries[i]=="")continue;pos++;
  var flags=parseInt(WGraphField(entries[i],1,"|"),10)||0,x=parseFloat(WGraphField(entries[i],2,"|"))||0,y=parseFloat(WGraphField(entries[i],3,"|"))||0,id=parseInt(WGraphField(entries[i],4,"|"),10)||0;
  var inp=document.createElement("input");inp.type="hidden";inp.size=5;inp.name=JSBuildCellName(rowBase+(id>0?id:pos),col);inp.value=x+"|"+y;g.inputs.appendChild(inp);
  var p={curve:cv,x:x,y:y,input:inp,flags:flags,hs:g.HStep,vs:g.VStep,pass:false,index:cv.points.length};
  if(mode==0){p.hs=0;p.vs=0;}else if(mode==1)p.vs=0;else if(mode==2)p.hs=0;
  if(flags&1){p.hs=0;p.vs=0;}if(flags&2)p.hs=(mode==1||mode==3)?g.HStep:0;if(flags&4)p.vs=(mode==2||mode==3)?g.VStep:0;if(flags&8)p.pass=true;
  var d=document.createElement("div");d.style.position="absolute";d.style.width=g.pSize+"px";d.style.height=g.pSize+"px";d.style.zIndex=11;d.style.cursor="crosshair";d.style.overflow="hidden";
  d.className="WGraphPoint";d.setAttribute("data-point",String(id>0?id:pos));
  if(p.hs!=0||p.vs!=0){var pi=document.createElement("img");pi.src=WGraphImageURL(g.pImg);pi.width=g.pSize;pi.height=g.pSize;pi.draggable=false;d.appendChild(pi);d.onmousedown=WGraphDragStartHandler(p);d.className="WGraphPoint WGraphMovable";}
  d.onmouseover=function(pp){return function(){WGraphBubble(pp);};}(p);d.onmouseout=function(){WGraphBubbleClose();};
  d.onclick=function(cc){return function(){WGraphFront(cc);};}(cv);
  p.div=d;
  if(cv.points.length>0){var s=document.createElement("div");s.id="D"+name+pos;s.style.position="absolute";s.style.zIndex=10;s.style.overflow="hidden";cv.segs.push(s);g.cell.insertBefore(s,cv.points[cv.points.length-1].div);}
  g.cell.appendChild(d);cv.points.push(p);
 }
}
function WGraphStart(name){var g=WGraphOf(name);if(!g)return;g.table.style.visibility="hidden";
 for(var c=0;c<g.curves.length;c++)for(var i=0;i<g.curves[c].points.length;i++)WGraphPlace(g.curves[c].points[i]);
 g.table.style.visibility="visible";g.started=true;
 for(var c2=0;c2<g.curves.length;c2++)for(var j=1;j<g.curves[c2].points.length;j++)WGraphSegment(g.curves[c2],j);}
function WGraphCentre(p){var g=p.curve.graph;return {x:(p.x-g.xs)*g.XSize+g.areaLeft-g.left,y:g.gh-(p.y-g.ys)*g.YSize+g.areaTop-g.top};}
function WGraphPlace(p){var g=p.curve.graph,c=WGraphCentre(p);p.div.style.left=Math.round(c.x-g.pSize/2)+"px";p.div.style.top=Math.round(c.y-g.pSize/2)+"px";
 if(p.index>0)WGraphSegment(p.curve,p.index);if(g.started&&p.index+1<p.curve.points.length)WGraphSegment(p.curve,p.index+1);}
// The segment ending at point i: one square dot per pixel along the longer side, in 16.16 fixed point.
function WGraphSegment(cv,i){var s=cv.segs[i-1];if(!s)return;var a=WGraphCentre(cv.points[i-1]),b=WGraphCentre(cv.points[i]);
 var x0=Math.round(Math.min(a.x,b.x)),y0=Math.round(Math.min(a.y,b.y)),dx=Math.round(Math.abs(b.x-a.x)),dy=Math.round(Math.abs(b.y-a.y));
 s.style.left=x0+"px";s.style.top=y0+"px";s.style.width=(dx+cv.lw)+"px";s.style.height=(dy+cv.lw)+"px";
 var html=[],n=Math.max(dx,dy),sx=b.x>=a.x?1:-1,sy=b.y>=a.y?1:-1,inc=n>0?Math.floor((Math.min(dx,dy)*65536)/n):0,acc=32768;
 var ax=Math.round(a.x)-x0,ay=Math.round(a.y)-y0;
 for(var k=0;k<=n;k++){var px,py,o=acc>>16;if(dx>=dy){px=ax+sx*k;py=ay+sy*o;}else{py=ay+sy*k;px=ax+sx*o;}acc+=inc;
  html.push('<div style="position:absolute;overflow:hidden;left:'+px+'px;top:'+py+'px;width:'+cv.lw+'px;height:'+cv.lw+'px;background-color:'+cv.colour+';"></div>');}
 s.innerHTML=html.join("");}
function WGraphDragStartHandler(p){return function(e){e=e||window.event;if(e.preventDefault)e.preventDefault();WGraphFront(p.curve);gWGraphDrag=p;
 document.onmousemove=WGraphDragMove;document.onmouseup=WGraphDragEnd;return false;};}
function WGraphRound(v,prec){var m=Math.pow(10,prec);var r=Math.trunc(v*m+0.5)/m;return r;}
function WGraphDragMove(e){e=e||window.event;var p=gWGraphDrag;if(!p)return;var g=p.curve.graph,cv=p.curve;
 var r=g.cell.getBoundingClientRect(),mx=e.clientX-r.left+g.left,my=e.clientY-r.top+g.top,moved=false;
 if(p.hs!=0){var px=mx-g.pSize/2;px=Math.floor(px/p.hs)*p.hs;var x=WGraphRound((g.pSize/2+px-g.areaLeft)/g.XSize+g.xs,g.prec);
  x=Math.min(Math.max(x,g.xs),g.xe);
  if(!p.pass){var pv=p.index>0?cv.points[p.index-1]:null,nx=p.index+1<cv.points.length?cv.points[p.index+1]:null;
   if(pv&&x<=Math.trunc(pv.x))x=Math.trunc(pv.x)+1;if(nx&&x>=Math.trunc(nx.x))x=Math.trunc(nx.x)-1;if(pv&&x<=pv.x)x=p.x;if(nx&&x>=nx.x)x=p.x;}
  if(x!=p.x){p.x=x;p.input.value=WGraphFieldSet(p.input.value,1,"|",x);moved=true;}}
 if(p.vs!=0){var py=my-g.pSize/2;py=Math.floor(py/p.vs)*p.vs;var y=WGraphRound((py-g.gh-g.areaTop+g.pSize/2)/(-g.YSize)+g.ys,g.prec);
  y=Math.min(Math.max(y,g.ys),g.ye);if(y!=p.y){p.y=y;p.input.value=WGraphFieldSet(p.input.value,2,"|",y);moved=true;}}
 if(moved){WGraphPlace(p);WGraphBubble(p);}return false;}
function WGraphDragEnd(){gWGraphDrag=null;document.onmousemove=null;document.onmouseup=null;WGraphBubbleClose();}
function WGraphBubble(p){var g=p.curve.graph;var b=document.getElementById("WGraphInfo");if(!b){b=document.createElement("div");b.id="WGraphInfo";
 b.style.cssText="position:absolute;z-index:20;background-color:#FFFFE1;border:1px solid #000000;font-size:11px;padding:2px 4px;white-space:nowrap;";g.cell.appendChild(b);}
 else if(b.parentNode!=g.cell)g.cell.appendChild(b);
 b.innerHTML="";var t=document.createElement("b");t.textContent=p.curve.name;b.appendChild(t);b.appendChild(document.createElement("br"));
 b.appendChild(document.createTextNode(g.xl+": "+p.x+"\u00a0\u00a0"+g.yl+": "+p.y));
 var c=WGraphCentre(p);b.style.left=Math.round(c.x+g.pSize)+"px";b.style.top=Math.round(c.y-g.pSize)+"px";b.style.display="block";}
function WGraphBubbleClose(){var b=document.getElementById("WGraphInfo");if(b)b.style.display="none";}
function WGraphFront(cv){var c=cv.graph.cell;for(var i=0;i<cv.segs.length;i++)c.appendChild(cv.segs[i]);for(var j=0;j<cv.points.length;j++)c.appendChild(cv.points[j].div);}
