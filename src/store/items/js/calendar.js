// Calendar library: a month picker under a date field. gWMonth and gWDay come from the page.
var gWCal=null,gWCalField=null;
function WCalendarDoClose(){if(gWCal&&gWCal.parentNode)gWCal.parentNode.removeChild(gWCal);gWCal=null;}
function WCalPad(n){return(n<10?"0":"")+n;}
function WCalendar(f){gWCalField=f;var m=/^(\d{1,2})\/(\d{1,2})\/(\d{2,4})/.exec(f.value);var d=m?new Date(+m[3]<100?2000+ +m[3]:+m[3],m[2]-1,+m[1]):new Date();
if(isNaN(d))d=new Date();WCalShow(d.getFullYear(),d.getMonth());}
function WCalShow(y,mo){WCalendarDoClose();var names=(typeof gWMonth==="string"?gWMonth:"").split(",");var days=(typeof gWDay==="string"?gWDay:"").split(",");
var b=document.createElement("div");b.style.cssText="position:absolute;z-index:999;background:#fff;border:1px solid #3c5a9a;font-size:11px;padding:2px";
var h="<table cellspacing=0 cellpadding=2><tr><td style='cursor:pointer' data-m='-1'>&lt;</td><td colspan=5 align=center>"+(names[mo]||mo+1)+" "+y+"</td><td style='cursor:pointer' data-m='1'>&gt;</td></tr><tr>";
for(var i=0;i<7;i++)h+="<td>"+String(days[i]||"").substr(0,2)+"</td>";h+="</tr><tr>";var first=(new Date(y,mo,1).getDay()+6)%7;var n=new Date(y,mo+1,0).getDate();
for(i=0;i<first;i++)h+="<td></td>";for(var d=1;d<=n;d++){h+="<td style='cursor:pointer' data-d='"+d+"'>"+d+"</td>";if((first+d)%7===0)h+="</tr><tr>";}
b.innerHTML=h+"</tr></table>";b.addEventListener("mousedown",function(e){e.preventDefault();var t=e.target;if(t.dataset.m){var m2=mo+ +t.dataset.m;WCalShow(y+Math.floor(m2/12),(m2%12+12)%12);}
else if(t.dataset.d){var v=gWCalField.value.replace(/^[^ ]*/,"");gWCalField.value=WCalPad(+t.dataset.d)+"/"+WCalPad(mo+1)+"/"+y+v;WCalendarDoClose();}});
gWCalField.parentNode.appendChild(b);gWCal=b;}
