// Tree library: draws the folding trees that the server writes as one text (WTreeExecute), marks and sends
// the chosen item, follows its link in the target frame, and lets an item be dragged onto another: the
// drop posts "source^destination" in the field WTreeDrop of the page's form, and the server decides.
//
// A record of the text: 6 hex digits, the position of the next sibling's record (0: none); 4 hex digits,
// the record's length; open, has children, selected ("0"/"1"); 8 hex digits, the icon; 1 hex digit, the
// style (1 italic, 2 bold, 4 grey); a tab; then caption (HTML), URL and value separated by tabs. A record
// with children is followed by its first child's record.
var gWTrees={};
var gWTreeDrag=null;
function _GetPosX(e){var x=0;while(e){x+=e.offsetLeft||0;e=e.offsetParent;}return x;}
function _GetPosRef(e){return(e&&e.offsetParent)||document.body;}
function _WTreeGif(n){return n?"/WEB/LIB.gif-"+n:"";}
function _WTreeRead(d,p,parent,list,level){
if(level>200)return;
for(var guard=0;guard<1000000;guard++){
var next=parseInt(d.substr(p,6),16),len=parseInt(d.substr(p+6,4),16);
if(isNaN(next)||isNaN(len)||len<23||p+len>d.length)return;
var f=d.substr(p+23,len-23).split("\t");
var it={open:d.charAt(p+10)=="1",kids:d.charAt(p+11)=="1",sel:d.charAt(p+12)=="1",icon:parseInt(d.substr(p+13,8),16),
style:parseInt(d.charAt(p+21),16)||0,cap:f[0]||"",url:f[1]||"",val:f.slice(2).join("\t"),parent:parent,children:[]};
list.push(it);
if(it.kids)_WTreeRead(d,p+len,it,it.children,level+1);
if(!next||next<=p)return;
p=next;}}
function _WTreeForm(t){var i=document.getElementsByName(t.input)[0];return(i&&i.form)||document.forms[0]||null;}
function _WTreeShow(it,open){it.open=open;if(it.kidsBox)it.kidsBox.style.display=open?"":"none";
if(it.toggle&&it.children.length)it.toggle.src=_WTreeGif(open?it.tree.imgOpen:it.tree.imgClosed);}
function _WTreeSelect(it,go){var t=it.tree;
if(t.chosen&&t.chosen.line)t.chosen.line.style.backgroundColor="";
if(t.sameAs&&gWTrees[t.sameAs]&&gWTrees[t.sameAs]!==t){var o=gWTrees[t.sameAs];if(o.chosen&&o.chosen.line)o.chosen.line.style.backgroundColor="";o.chosen=null;}
t.chosen=it;it.line.style.backgroundColor=t.colour;
var i=document.getElementsByName(t.input)[0];if(i)i.value=it.val;
if(!go)return;
if(it.url){var w=null;if(t.target){try{w=window.top.frames[t.target]||null;}catch(e){w=null;}
if(!w&&typeof _Frame==="function")w=_Frame(t.target);}
if(w&&w!==window)w.location.href=it.url;else window.location.href=it.url;}
if(t.autoSend){var fm=_WTreeForm(t);if(fm)fm.submit();}}
function _WTreeRaw(v){var c=v.indexOf("^");return c>=0?v.substr(c+1):v;}
function _WTreeDrop(t,src,dst){var fm=_WTreeForm(t);if(!fm||!src||!dst||src==dst)return;
var i=fm.elements["WTreeDrop"];if(!i){i=document.createElement("input");i.type="hidden";i.name="WTreeDrop";fm.appendChild(i);}
i.value=src+"^"+dst;fm.submit();}
function _WTreeDraw(t,it,box){it.tree=t;
var el=document.createElement("div");el.className="WTreeItem";
var line=document.createElement("div");line.className="WTreeLine";line.style.cssText="white-space:nowrap;cursor:default;padding:1px 2px;font-size:12px;";
var tg=document.createElement("img");tg.className="WTreeToggle";tg.style.cssText="vertical-align:middle;margin-right:3px;";
tg.src=_WTreeGif(it.children.length?(it.open?t.imgOpen:t.imgClosed):t.imgNone);tg.alt="";
tg.onclick=function(e){if(it.children.length)_WTreeShow(it,!it.open);e.stopPropagation();};
line.appendChild(tg);it.toggle=tg;
if(it.icon){var ic=document.createElement("img");ic.src=_WTreeGif(it.icon);ic.alt="";ic.style.cssText="vertical-align:middle;margin-right:3px;";
if(t.imageWidth>0)ic.width=t.imageWidth;line.appendChild(ic);}
var cap=document.createElement("span");cap.className="WTreeCap";
// The caption comes escaped from the server (entities for < > & and quotes): it is markup already.
cap.innerHTML=it.cap;
if(it.style&1)cap.style.fontStyle="italic";if(it.style&2)cap.style.fontWeight="bold";if(it.style&4)cap.style.color="#808080";
line.appendChild(cap);line.setAttribute("data-value",it.val);
line.onclick=function(){_WTreeSelect(it,true);};
line.ondblclick=function(){if(t.dblClick)t.dblClick(it.val);else if(it.children.length)_WTreeShow(it,!it.open);};
if(t.contextMenu)line.oncontextmenu=function(){return t.contextMenu(it.val,false);};
if(t.dragDrop&&it.val){line.draggable=true;
line.ondragstart=function(e){gWTreeDrag={tree:t,val:_WTreeRaw(it.val)};
if(e.dataTransfer){e.dataTransfer.setData("text/plain",it.val);e.dataTransfer.effectAllowed="move";}e.stopPropagation();};
line.ondragend=function(){gWTreeDrag=null;};
line.ondragover=function(e){if(gWTreeDrag&&gWTreeDrag.tree===t&&gWTreeDrag.val!=_WTreeRaw(it.val)){e.preventDefault();
if(e.dataTransfer)e.dataTransfer.dropEffect="move";line.style.outline="1px dashed #3c5a9a";}};
line.ondragleave=function(){line.style.outline="";};
line.ondrop=function(e){e.preventDefault();e.stopPropagation();line.style.outline="";
var src=gWTreeDrag&&gWTreeDrag.tree===t?gWTreeDrag.val:"";gWTreeDrag=null;_WTreeDrop(t,src,_WTreeRaw(it.val));};}
el.appendChild(line);it.line=line;
var kids=document.createElement("div");kids.className="WTreeKids";kids.style.paddingLeft="14px";
for(var i=0;i<it.children.length;i++)_WTreeDraw(t,it.children[i],kids);
el.appendChild(kids);it.kidsBox=kids;box.appendChild(el);}
function WTreeExecute(data,depth,input,imgOpen,imgClosed,imgNone,name,target,imageWidth,autoSend,dragDrop,imgClear,sameAs,contextMenu,rootMenu,dblClick,openedPath,colour){
var table=document.getElementById("Menu"+name);if(!table)return;
var t={name:name,input:input,imgOpen:imgOpen,imgClosed:imgClosed,imgNone:imgNone,target:target,imageWidth:imageWidth,autoSend:autoSend,
dragDrop:dragDrop,sameAs:sameAs,contextMenu:contextMenu,rootMenu:rootMenu,dblClick:dblClick,colour:colour||"#C0C0C0",items:[],chosen:null};
gWTrees[name]=t;
_WTreeRead(String(data),0,null,t.items,0);
while(table.rows.length)table.deleteRow(0);
var cell=table.insertRow(-1).insertCell(-1);cell.vAlign="top";
if(contextMenu&&rootMenu)cell.oncontextmenu=function(e){if(e.target===cell)return contextMenu(null,true);};
for(var i=0;i<t.items.length;i++)_WTreeDraw(t,t.items[i],cell);
// Folded unless the server opened it; the chosen item's ancestors open so that it shows.
var walk=function(list){for(var k=0;k<list.length;k++){var it=list[k];_WTreeShow(it,it.open);walk(it.children);
if(it.sel){_WTreeSelect(it,false);for(var a=it.parent;a;a=a.parent)_WTreeShow(a,true);}}};
walk(t.items);}
// A small box of menu entries at a place of the page: entries are "caption=script" separated by "|".
function WDivInfo(ref,x,y,menu){var old=document.getElementById("WDivInfo");if(old)old.parentNode.removeChild(old);
var b=document.createElement("div");b.id="WDivInfo";b.style.cssText="position:absolute;z-index:1000;background:#fff;border:1px solid #3c5a9a;font-size:12px;padding:2px;left:"+x+"px;top:"+y+"px";
var entries=String(menu||"").split("|");for(var i=0;i<entries.length;i++){if(!entries[i])continue;var eq=entries[i].indexOf("=");
var e=document.createElement("div");e.style.cssText="padding:2px 6px;cursor:pointer";e.textContent=eq>=0?entries[i].substr(0,eq):entries[i];
(function(s){e.onclick=function(){b.parentNode.removeChild(b);if(s)(new Function(s))();};})(eq>=0?entries[i].substr(eq+1):"");b.appendChild(e);}
document.body.appendChild(b);setTimeout(function(){document.addEventListener("click",function h(){if(b.parentNode)b.parentNode.removeChild(b);document.removeEventListener("click",h);});},0);}
