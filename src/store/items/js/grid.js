// Grid library: the selects of the grids' pagers and filters, and the window height the rows fit.
// The server keeps a query as it came and splits it at "&" and "=" before decoding, so a value that may
// hold "&", "=" or "%" travels coded once: every byte but letters and digits as "%XX", the byte in
// Windows-1252 (the pages' encoding).
var _gW1252={8364:128,8218:130,402:131,8222:132,8230:133,8224:134,8225:135,710:136,8240:137,352:138,8249:139,
338:140,381:142,8216:145,8217:146,8220:147,8221:148,8226:149,8211:150,8212:151,732:152,8482:153,353:154,
8250:155,339:156,382:158,376:159};
function _WGridCode(v){var s=String(v),o="";for(var i=0;i<s.length;i++){var c=s.charCodeAt(i);
if((c>=48&&c<=57)||(c>=65&&c<=90)||(c>=97&&c<=122)){o+=s.charAt(i);continue;}
var b=c<128||(c>=160&&c<=255)?c:(_gW1252[c]||63);o+="%"+(b<16?"0":"")+b.toString(16).toUpperCase();}return o;}
function WGridGo(u,k,v){self.location.href=u+k+"="+_WGridCode(v);}
function _WGridSize(){return Math.round(window.innerWidth)+","+Math.round(window.innerHeight);}
function WGridInit(){var f=document.getElementById("WSCD");if(f)f.value=_WGridSize();}
// A grid's page in a session that has no window size yet (n rows, r per page, reserved pixels, the row
// height, extra rows asked): when the rows the window fits would show the first page otherwise, the size
// goes to the server in the background (a plain reading of the same page, never a navigation under the
// user's feet), and the session's next pages fit the window.
function WGridFit(n,r,reserved,rowHeight,extra){WGridInit();var u=String(document.URL);if(/[?&]SCD=/i.test(u))return;
var room=Math.min(Math.max(Math.round(window.innerHeight)-reserved,50),5000);var f=extra+Math.floor(room/rowHeight);
if(f<1||Math.min(n,f)===Math.min(n,r))return;
var h=u.indexOf("#");if(h>=0)u=u.substring(0,h);
u+=(u.indexOf("?")<0?"?":(/[?&]$/.test(u)?"":"&"))+"SCD="+_WGridSize()+"&";
try{fetch(u,{credentials:"same-origin",cache:"no-store"}).catch(function(){});}catch(e){}}
