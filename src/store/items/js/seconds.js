// Seconds library: a small editor of a duration in days, hours, minutes and seconds.
function WFctTimeToSec(img,field,ok,title,dayLetter,hourLetter){if(!field)return;var s=parseInt(field.value,10)||0;
var p=window.prompt(title||"",Math.floor(s/86400)+(dayLetter||"d")+" "+WCalPad2(Math.floor(s%86400/3600))+":"+WCalPad2(Math.floor(s%3600/60))+":"+WCalPad2(s%60));
if(p===null)return;var m=/^\s*(?:(\d+)\s*\D+\s*)?(\d+):(\d+):(\d+)\s*$/.exec(p);if(m)field.value=String((+(m[1]||0))*86400+(+m[2])*3600+(+m[3])*60+(+m[4]));
else if(/^\s*\d+\s*$/.test(p))field.value=p.trim();}
function WCalPad2(n){return(n<10?"0":"")+n;}
