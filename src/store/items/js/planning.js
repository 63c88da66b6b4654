// Planning library: the painting of schedule day plans and calendars. Each row keeps its periods (or day
// types) as hexadecimal digits in a hidden field named "C_" + the part of its cells' ids before ":".
var gWPItem="",gWCItem="",gWCtrl="-1",gWDraw=false,gWFieldName="",gWField=null;
var gWColors=[0xC0C0C0,0x00FF00,0xFF0000,0x0000FF,0xFFFF00,0x808080,0x80FF80,0xFF8080,0x00FFFF,0xFFFF80,0x606060,0x008000,0x800000,0x000080,0xD5D500];
function WCss(c){var s=(c&0xFFFFFF).toString(16);while(s.length<6)s="0"+s;return "#"+s;}
function WGI(isCal,v){var f=document.getElementById((isCal?"QorA":"Qor")+gWCtrl);if(!f)return "";if(v!=="")f.value=v;return f.value;}
function WSI(cell){var n=cell.className.substr(3);if(n!==gWCtrl){gWCtrl=n;gWPItem=WGI(false,"");gWCItem=WGI(true,"");}}
function WPS(down,name){gWDraw=(down!=0)&&(gWPItem!==""||gWCItem!=="");if(gWDraw)WAV(name);}
function WAV(name){if(name){var e=document.getElementById(name);if(e)e.disabled=false;}}
function WPC(cell,name){WPS(1,name);WPA(cell,0);WPS(0,name);}
function WIToC(d){if(typeof d!=="string"||d.length!==1)return 0xFFFFFF;var i="0123456789ABCDE".indexOf(d.toUpperCase());return i<0?0xFFFFFF:gWColors[i];}
function WPM(cell,d){var c=cell.className,isCal=c.indexOf("CHT")===0||c.indexOf("WHA")===0;if(WIToC(d)===0xFFFFFF)d="";WSI(cell);WGI(isCal,d);
if(isCal)gWCItem=d;else gWPItem=d;if(d==="")return;var n=gWCtrl;
if(c.indexOf("CHM")===0){var h=document.getElementById("CD"+n);if(h)h.style.backgroundColor=WCss(WIToC(d));var p=document.getElementById("CCH"+n);if(p)p.value=d;}
else if(c.indexOf("CHT")===0){var a=document.getElementById("CA"+n);if(a)a.style.backgroundColor=WCss(WIToC(d));}}
function WPDA(rowName,n){var p=document.getElementById("CCH"+n);if(!p||p.value==="")return;var f=document.getElementsByName(rowName)[0];if(!f)return;
var d=p.value.length===1?p.value.toUpperCase():parseInt(p.value,10).toString(16).toUpperCase();var s="";for(var i=0;i<f.value.length;i++)s+=d;f.value=s;}
function WRowField(name){if(name!==gWFieldName||!gWField||!gWField.form){gWFieldName=name;gWField=document.getElementsByName(name)[0]||null;}return gWField;}
function CellIdToTadName(cell,d){var id=cell.id,k=id.indexOf(":");if(k<0)return "";var f=WRowField("C_"+id.substr(0,k));if(!f)return "";
var i=parseInt(id.substr(k+1),10);var v=f.value;while(v.length<i)v+="0";if(d){v=v.substr(0,i-1)+d+v.substr(i);f.value=v;}return v.charAt(i-1);}
function WHatch(pic,sunday){if(pic)return "url("+pic+")";return sunday?"repeating-linear-gradient(-45deg,rgba(0,0,0,.35) 0 2px,transparent 2px 5px)":"repeating-linear-gradient(45deg,rgba(0,0,0,.25) 0 2px,transparent 2px 5px)";}
function WDA(rowId,special,satPic,sunPic){var k=rowId.indexOf(":"),base=rowId.substr(0,k),n=base.substr(4);var f=WRowField("C_"+base);if(!f)return;
var e32=document.getElementById(n+":32"),e33=document.getElementById(n+":33");var sat=!!e32&&e32.value==="true",sun=!!e33&&e33.value==="true";
var marks={};for(var i=0;i+1<special.length;i+=2){var x=parseInt(special.substr(i,2),10);if(x>32)marks[x-32]=2;else marks[x]=1;}
var cell=document.getElementById(base+":1");while(cell){if(cell.id&&cell.id.indexOf(base+":")===0){var day=parseInt(cell.id.substr(k+1),10);
var m=marks[day];cell.style.backgroundImage=(m===1&&sat)?WHatch(satPic,false):((m===2&&sun)?WHatch(sunPic,true):"none");
cell.style.backgroundColor=WCss(WIToC(f.value.charAt(day-1)));}cell=cell.nextElementSibling;}}
function WPA(cell,out){var isCal=cell.className.indexOf("WHA")===0;WSI(cell);var item=isCal?gWCItem:gWPItem;
if(gWDraw&&item!==""){cell.style.backgroundColor=WCss(WIToC(item));CellIdToTadName(cell,item);return;}
var c=WIToC(CellIdToTadName(cell));if(!out)c^=0xFFFFFF;cell.style.backgroundColor=WCss(c);}
// A button released outside the rows ends the drawing as well.
if(document.addEventListener)document.addEventListener("mouseup",function(){gWDraw=false;},false);
