// Schema editor: draws the blocks of a resource (or the resources of a diagram) on a grid of cells, their
// pins on the block edges and the links of their inputs as wires; on the edit page the user drops blocks
// from the palette, moves them, wires an input to a pin by dragging from one to the other, unwires an input
// by double-clicking it, labels a pin with a right-click and deletes the selected block with the Delete key.
// The page's calls give the objects (WAddNewObj); WPackSyn packs the schema into the form field gNodDest.
var gObjs=[];var gGrilleTab=null;var gRouteTab=null;var gLayer=null;var gWires=null;var gValues=null;
var gNewCount=0;var gDrag=null;var gWireFrom=null;
function WEsc(s){return String(s).replace(/&/g,"&amp;").replace(/</g,"&lt;").replace(/>/g,"&gt;").replace(/"/g,"&quot;");}
// The grid: a table of gDataTabWidth x gDataTabHeigh cells of gCellDim pixels; on a resource's page the first
// and last cell of each row select the resource.
function WBuildGrid(div){var w=gDataTabWidth*gCellDim,h=gDataTabHeigh*gCellDim;
var bg=gGridBack?" background=\""+WEsc(gLibGif+gGridBack)+"\"":" bgcolor=#FFFFFF";
var s="<table cellspacing=0 cellpadding=0 border=0><tr><td"+bg+"><table id=\"GrilleTab\" cellspacing=0 cellpadding=0 border=0"
+" style=\"table-layout:fixed;width:"+w+"px;height:"+h+"px\" ondragover=\"fOnDragOver(event);\" ondrop=\"fOnDrop(event);\">";
var sel=gSelectCells?" style=\"background-image:url("+WEsc(gLibGif+"1537608")+")\" onclick=\"OnSelectObj();\"":"";
var row="<tr style=\"height:"+gCellDim+"px\">";for(var x=0;x<gDataTabWidth;x++){
row+=(x===0||x===gDataTabWidth-1)&&sel?"<td"+sel+"></td>":"<td style=\"width:"+gCellDim+"px\"></td>";}row+="</tr>";
for(var y=0;y<gDataTabHeigh;y++)s+=row;s+="</table></td></tr></table>";div.innerHTML=s;}
// One object of the page: its path (from the page's owner), pictures, place and size in cells, pins and class
// code ("pins,code"), page URL, info pieces and caption.
function WAddNewObj(id,imgs,x,y,w,h,pins,url,info,caption,msg){var c=pins.lastIndexOf(",");
var code=c>=0?pins.substr(c+1):"0";var list=c>=0?pins.substr(0,c):pins;var f=list.length?list.split("|"):[];var ps=[];
for(var i=0;i+gIORecordSize<=f.length;i+=gIORecordSize)ps.push(f.slice(i,i+gIORecordSize));
gObjs.push({id:id,imgs:String(imgs).split("|"),x:x,y:y,w:w,h:h,pins:ps,code:code,url:url,info:info,caption:caption,msg:msg,el:null});}
function WFindObj(id){var u=String(id).toUpperCase();for(var i=0;i<gObjs.length;i++)if(gObjs[i].id.toUpperCase()===u)return gObjs[i];return null;}
function WFindPin(o,id){var u=String(id).toUpperCase();for(var i=0;o&&i<o.pins.length;i++)if(o.pins[i][gIOId].toUpperCase()===u)return o.pins[i];return null;}
function WIsInput(p){return (parseInt(p[gIOType],10)&15)===8;}
// The centre of a pin in grid pixels.
function WPinPoint(o,p){var yy=(o.y+parseInt(p[gIOPos],10))*gCellDim+gCellDim/2;
return WIsInput(p)?{x:o.x*gCellDim-6,y:yy}:{x:(o.x+o.w)*gCellDim+6,y:yy};}
function WInitPlaceAllObjOnStart(grid,route){var div=document.getElementById("DivTab");
gLayer=document.createElement("div");gLayer.id="WLayer";gLayer.style.cssText="position:absolute;left:0px;top:0px;width:0px;height:0px";
var t=grid.getBoundingClientRect(),d=div.getBoundingClientRect();gLayer.style.left=(t.left-d.left)+"px";gLayer.style.top=(t.top-d.top)+"px";
div.appendChild(gLayer);var ns="http://www.w3.org/2000/svg";gWires=document.createElementNS(ns,"svg");
gWires.setAttribute("width",gDataTabWidth*gCellDim+20);gWires.setAttribute("height",gDataTabHeigh*gCellDim+20);
gWires.style.cssText="position:absolute;left:0px;top:0px;z-index:2;pointer-events:none;overflow:visible";gLayer.appendChild(gWires);
for(var i=0;i<gObjs.length;i++)WDrawObj(gObjs[i]);WDrawWires();WShowSelected();
if(gCanEdit){document.addEventListener("mousemove",WOnMouseMove);document.addEventListener("mouseup",WOnMouseUp);
document.addEventListener("keydown",WOnKey);}
else if(gPinValuesUrl){gValues=document.createElement("div");gValues.id="WValues";gValues.style.cssText="position:absolute;left:0px;top:0px";
gLayer.appendChild(gValues);WRefreshValues();setInterval(WRefreshValues,3000);}}
function WDrawObj(o){if(o.el&&o.el.parentNode)o.el.parentNode.removeChild(o.el);var e=document.createElement("div");
e.className="WObj";e.setAttribute("data-id",o.id);
e.style.cssText="position:absolute;box-sizing:border-box;border:1px solid #3C5A9A;background:#F4F6FB;overflow:visible;font:10px Arial;cursor:"+(gCanEdit?"move":"pointer");
// Drawn tall enough for its lowest pin (a diagram's block is 4 x 3 cells whatever its pins).
var hh=o.h;for(var q=0;q<o.pins.length;q++)hh=Math.max(hh,parseInt(o.pins[q][gIOPos],10)+1);
e.style.left=o.x*gCellDim+"px";e.style.top=o.y*gCellDim+"px";e.style.width=o.w*gCellDim+"px";e.style.height=hh*gCellDim+"px";
var pic=o.imgs[0];if(pic){var img=document.createElement("img");img.src=WPictureUrl(pic);img.alt="";
img.style.cssText="position:absolute;left:1px;top:1px;max-width:"+(o.w*gCellDim-2)+"px;max-height:"+(o.h*gCellDim-2)+"px;opacity:.5;pointer-events:none";
img.onerror=function(){this.style.display="none";};e.appendChild(img);}
var cap=document.createElement("div");cap.className="WObjCaption";cap.textContent=o.caption;
// The caption inside a tall block, under a small one (whose picture fills it).
cap.style.cssText="position:absolute;left:0px;right:0px;top:"+(hh>4?gCellDim:hh*gCellDim+1)+"px;text-align:center;white-space:nowrap;pointer-events:none";
e.appendChild(cap);
for(var i=0;i<o.pins.length;i++)e.appendChild(WDrawPin(o,o.pins[i],hh<=4));
e.onmousedown=function(ev){if(ev.button!==0)return;WSelect(o);if(!gCanEdit)return;ev.preventDefault();
gDrag={o:o,sx:ev.clientX,sy:ev.clientY,ox:o.x,oy:o.y};};
e.onclick=function(){WSelect(o);if(!gCanEdit&&o.info)WInfoOpen(e,o.info);};
gLayer.appendChild(e);o.el=e;}
// A small block's picture fills it: its pin labels stand outside, under the pin's wire (the read-only page
// writes the pin's value above it); a tall block has room for them inside, beside its pins.
function WDrawPin(o,p,outside){var d=document.createElement("div");var inp=WIsInput(p);d.className=inp?"WPin WPinIn":"WPin WPinOut";
d.setAttribute("data-pin",p[gIOId]);d.title=p[gIOLibelle]||p[gIOId];
var top=parseInt(p[gIOPos],10)*gCellDim;d.style.cssText="position:absolute;width:10px;height:10px;box-sizing:border-box;border:1px solid #000;cursor:crosshair;"
+"background:"+(inp?"#8CC63F":"#F7941D")+";top:"+top+"px;"+(inp?"left:-11px":"right:-11px");
var lab=document.createElement("span");lab.textContent=(p[gIOLibelle]||p[gIOId].replace(/^.*\./,""));
lab.className="WPinLabel";lab.style.cssText="position:absolute;white-space:nowrap;font:9px Arial;pointer-events:none;"
+(outside?"top:10px;line-height:10px;"+(inp?"right:1px;text-align:right":"left:1px"):"top:-1px;"+(inp?"left:12px":"right:12px"));d.appendChild(lab);
if(gCanEdit){d.onmousedown=function(ev){if(ev.button!==0)return;ev.stopPropagation();ev.preventDefault();gWireFrom={o:o,p:p};};
d.onmouseup=function(ev){if(!gWireFrom)return;ev.stopPropagation();WConnect(gWireFrom,{o:o,p:p});gWireFrom=null;WDrawWires();};
d.ondblclick=function(ev){ev.stopPropagation();if(inp){p[gIOObjDest]="";p[gIdIoDest]="";WDrawWires();}};
d.oncontextmenu=function(ev){ev.preventDefault();ev.stopPropagation();var t=prompt("Label",p[gIOLibelle]||"");
if(t!==null){p[gIOLibelle]=WCleanField(t).substr(0,63);WDrawObj(o);WDrawWires();WShowSelected();}return false;};}
return d;}
// Wiring: the input end takes the other end as its link's target (the object that holds it, and the pin).
function WConnect(a,b){if(a.o===b.o&&a.p===b.p)return;var to=null,from=null;
if(WIsInput(b.p)){to=b;from=a;}else if(WIsInput(a.p)){to=a;from=b;}if(!to)return;
to.p[gIOObjDest]=from.o.id;to.p[gIdIoDest]=from.p[gIOId];}
function WDrawWires(){if(!gWires)return;while(gWires.firstChild)gWires.removeChild(gWires.firstChild);var ns="http://www.w3.org/2000/svg";
for(var i=0;i<gObjs.length;i++){var o=gObjs[i];for(var j=0;j<o.pins.length;j++){var p=o.pins[j];if(!WIsInput(p)||!p[gIOObjDest])continue;
var s=WFindObj(p[gIOObjDest]);var sp=s?WFindPin(s,p[gIdIoDest]):null;if(!sp)continue;var a=WPinPoint(s,sp),b=WPinPoint(o,p);var mx=Math.round((a.x+b.x)/2);
var l=document.createElementNS(ns,"polyline");l.setAttribute("points",a.x+","+a.y+" "+mx+","+a.y+" "+mx+","+b.y+" "+b.x+","+b.y);
l.setAttribute("fill","none");l.setAttribute("stroke","#C00000");l.setAttribute("stroke-width","1.5");l.setAttribute("class","WWire");
l.setAttribute("data-from",s.id+sp[gIOId]);l.setAttribute("data-to",o.id+p[gIOId]);gWires.appendChild(l);}}}
function WSelect(o){gSelectedObjId=o.id;WShowSelected();if(o.url&&o.id!=="."){try{var f=parent.frames[gIFrameParamName];if(f)f.location.href=o.url;}catch(e){}}}
function WShowSelected(){for(var i=0;i<gObjs.length;i++){var o=gObjs[i];if(!o.el)continue;
o.el.style.outline=o.id.toUpperCase()===String(gSelectedObjId).toUpperCase()?"2px solid #FAD278":"";}}
function OnSelectObj(){var o=WFindObj(".");if(o)WSelect(o);}
function WOnMouseMove(ev){if(!gDrag)return;var o=gDrag.o;var dx=Math.round((ev.clientX-gDrag.sx)/gCellDim),dy=Math.round((ev.clientY-gDrag.sy)/gCellDim);
o.x=Math.max(0,Math.min(gDataTabWidth-o.w,gDrag.ox+dx));o.y=Math.max(0,Math.min(gDataTabHeigh-o.h,gDrag.oy+dy));
o.el.style.left=o.x*gCellDim+"px";o.el.style.top=o.y*gCellDim+"px";WDrawWires();}
function WOnMouseUp(){gDrag=null;gWireFrom=null;}
function WOnKey(ev){if(ev.key!=="Delete")return;var o=WFindObj(gSelectedObjId);if(!o||o.id===".")return;
if(!confirm(o.msg||"Remove ?"))return;WRemoveObj(o);}
function WRemoveObj(o){var u=o.id.toUpperCase();gObjs.splice(gObjs.indexOf(o),1);if(o.el&&o.el.parentNode)o.el.parentNode.removeChild(o.el);
for(var i=0;i<gObjs.length;i++)for(var j=0;j<gObjs[i].pins.length;j++){var p=gObjs[i].pins[j];if(String(p[gIOObjDest]).toUpperCase()===u){p[gIOObjDest]="";p[gIdIoDest]="";}}
gSelectedObjId=".";WDrawWires();WShowSelected();}
// A drop from the palette: a block class (its code) or, on a diagram, a resource (its path), placed on the
// cell under the pointer; the page is posted at once, so that the new block comes back with its pins.
function fOnDragOver(ev){if(!gCanEdit)return;ev.preventDefault();if(ev.dataTransfer)ev.dataTransfer.dropEffect="move";}
function fOnDrop(ev){if(!gCanEdit)return;ev.preventDefault();var v=ev.dataTransfer?ev.dataTransfer.getData("text/plain"):"";
var c=v.indexOf("^");if(c>=0){if(v.substr(0,c)!=="RESS")return;v=v.substr(c+1);}if(!v)return;
var r=gGrilleTab.getBoundingClientRect();var x=Math.floor((ev.clientX-r.left)/gCellDim),y=Math.floor((ev.clientY-r.top)/gCellDim);
var id="*NEW"+(++gNewCount);var code=/^[0-9]+$/.test(v)?v:WCleanField(v);
gObjs.push({id:id,imgs:[],x:Math.max(0,x),y:Math.max(0,y),w:4,h:3,pins:[],code:code,url:"",info:"",caption:"",msg:"",el:null});
gSelectedObjId=id;WSubmit();}
function WSubmit(){var f=document.forms[0];if(!f)return;WPackSyn();f.submit();}
// The posted schema: "<SCV>", per object "<OBJ><!OHD path,x,y,code><IO>" and its pins' seven fields joined by
// commas "</IO></OBJ>", "</SCV>". A blank follows the field's name (the form reader drops tabs).
function WCleanField(s){return String(s).replace(/[,|<>\r\n\t]/g," ");}
function WPackSyn(){var s="<SCV>";for(var i=0;i<gObjs.length;i++){var o=gObjs[i];
s+="<OBJ><!OHD "+WCleanField(o.id)+","+o.x+","+o.y+","+WCleanField(o.code)+"><IO>";var v=[];
for(var j=0;j<o.pins.length;j++){var p=o.pins[j];for(var k=0;k<gIORecordSize;k++)v.push(WCleanField(p[k]===undefined?"":p[k]));}
s+=v.join(",")+"</IO></OBJ>";}s+="</SCV>";var f=document.forms[0];var b=f?f.elements[gNodDest]:null;if(b)b.value=s;return s;}
// The read-only page shows the pins' present values, fetched again every few seconds.
function WRefreshValues(){if(!gValues||!window.fetch)return;fetch(gPinValuesUrl,{credentials:"same-origin"}).then(function(r){return r.text();})
.then(function(t){var d=new DOMParser().parseFromString(t,"text/html");var n=d.querySelectorAll("div.WPinValue");
while(gValues.firstChild)gValues.removeChild(gValues.firstChild);for(var i=0;i<n.length;i++)gValues.appendChild(document.importNode(n[i],true));})
.catch(function(){});}
