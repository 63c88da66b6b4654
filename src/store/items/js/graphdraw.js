// The graph drawing library of the history graphs (our own script). The server writes, inside a division
// element, a script that creates a drawing object on that element and calls it:
//   jg = new jsGraphics("id"); jg.setFont(family, size, style); jg.setColor("#RRGGBB"); jg.setStroke(n);
//   jg.dL(x1,y1,x2,y2); jg.Dv("#RRGGBB", n, new Array(x1,y1,x2,y2, ...)); jg.fillRect(x,y,w,h);
//   jg.dS("text", x, y, "#RRGGBB" or ""); jg.paint();
// The calls are recorded and drawn on one canvas when paint() runs; the canvas is sized to what was drawn.
// jg.TextID and jg.ValMinMaxID name the legend's text box and hidden field (the legend's cells fill them);
// a click on the graph asks the page again with GrScale: the offset in seconds from the window start of the
// column clicked (the window length is the page's hidden MyTimeScale value), zooming in, or out with the
// Shift key or the right button.

var Font = { PLAIN: 'normal', BOLD: 'bold', ITALIC: 'italic', ITALIC_BOLD: 'italic bold' };

function jsGraphics(id) {
    this.id = id;
    this.cnv = document.getElementById(id);
    this.ops = [];
    this.color = '#000000';
    this.stroke = 1;
    this.font = '10px arial';
    this.fontSize = 10;
    this.axisWidth = 0;
    this.TextID = '';
    this.ValMinMaxID = '';
}

jsGraphics.prototype.setFont = function (family, size, style) {
    var px = parseInt(size, 10) || 10;
    this.fontSize = px;
    this.font = (style && style !== 'normal' ? style + ' ' : '') + px + 'px ' + (family || 'arial');
};

jsGraphics.prototype.setColor = function (c) { this.color = String(c); };

jsGraphics.prototype.setStroke = function (n) { this.stroke = Math.max(1, parseInt(n, 10) || 1); };

jsGraphics.prototype.dL = function (x1, y1, x2, y2) {
    // The first horizontal line from column 0 is the time axis: its length is the drawing width.
    if (this.axisWidth === 0 && x1 === 0 && y1 === y2) this.axisWidth = x2;
    this.ops.push({ k: 'l', c: this.color, w: this.stroke, p: [x1, y1, x2, y2] });
};

jsGraphics.prototype.drawLine = jsGraphics.prototype.dL;

jsGraphics.prototype.Dv = function (c, n, a) {
    var p = [];
    for (var i = 0; i + 3 < a.length; i += 4) p.push(+a[i], +a[i + 1], +a[i + 2], +a[i + 3]);
    this.ops.push({ k: 'l', c: String(c), w: Math.max(1, parseInt(n, 10) || 1), p: p });
};

jsGraphics.prototype.fillRect = function (x, y, w, h) {
    this.ops.push({ k: 'r', c: this.color, p: [x, y, w, h] });
};

jsGraphics.prototype.dS = function (text, x, y, bg) {
    this.ops.push({ k: 't', c: this.color, bg: bg ? String(bg) : '', t: String(text), p: [x, y], f: this.font,
        h: this.fontSize });
};

jsGraphics.prototype.drawString = function (text, x, y) { this.dS(text, x, y, ''); };

jsGraphics.prototype.clear = function () { this.ops = []; };

// The extent of what was drawn: [left, top, right, bottom].
jsGraphics.prototype.extent = function (ctx) {
    var e = [0, 0, 1, 1];
    function take(x, y) {
        if (!isFinite(x) || !isFinite(y)) return;
        e[0] = Math.min(e[0], x); e[1] = Math.min(e[1], y); e[2] = Math.max(e[2], x); e[3] = Math.max(e[3], y);
    }
    for (var i = 0; i < this.ops.length; i++) {
        var o = this.ops[i], p = o.p;
        if (o.k === 'l') {
            for (var j = 0; j + 3 < p.length; j += 4) { take(p[j], p[j + 1]); take(p[j + 2], p[j + 3]); }
        } else if (o.k === 'r') {
            take(p[0], p[1]); take(p[0] + p[2], p[1] + p[3]);
        } else {
            ctx.font = o.f;
            take(p[0], p[1]); take(p[0] + ctx.measureText(o.t).width + 2, p[1] + o.h + 4);
        }
    }
    // Keep the canvas to a sane size, whatever the calls asked.
    e[0] = Math.max(e[0], -200); e[1] = Math.max(e[1], -200); e[2] = Math.min(e[2], 4000); e[3] = Math.min(e[3], 4000);
    return e;
};

jsGraphics.prototype.paint = function () {
    if (!this.cnv) return;
    // Drawn on a canvas of its own, shown as a picture: a picture survives the copy of the element that the
    // live view of a synoptic page makes at each refresh (a canvas would come over empty).
    var canvas = document.createElement('canvas');
    var ctx = canvas.getContext('2d');
    var e = this.extent(ctx);
    this.left = Math.floor(e[0]);
    this.top = Math.floor(e[1]);
    canvas.width = Math.ceil(e[2] - this.left) + 2;
    canvas.height = Math.ceil(e[3] - this.top) + 2;
    ctx = canvas.getContext('2d');
    ctx.translate(-this.left, -this.top);
    ctx.lineCap = 'square';
    for (var i = 0; i < this.ops.length; i++) {
        var o = this.ops[i], p = o.p;
        if (o.k === 'l') {
            ctx.strokeStyle = o.c;
            ctx.lineWidth = o.w;
            // Odd widths on the pixel's middle: a 1-pixel line covers one row or column exactly.
            var h = o.w % 2 === 1 ? 0.5 : 0;
            ctx.beginPath();
            for (var j = 0; j + 3 < p.length; j += 4) {
                ctx.moveTo(p[j] + h, p[j + 1] + h);
                ctx.lineTo(p[j + 2] + h, p[j + 3] + h);
            }
            ctx.stroke();
        } else if (o.k === 'r') {
            ctx.fillStyle = o.c;
            ctx.fillRect(p[0], p[1], p[2], p[3]);
        } else {
            ctx.font = o.f;
            ctx.textBaseline = 'top';
            if (o.bg) {
                ctx.fillStyle = o.bg;
                ctx.fillRect(p[0], p[1], ctx.measureText(o.t).width, o.h + 2);
            }
            ctx.fillStyle = o.c;
            ctx.fillText(o.t, p[0], p[1]);
        }
    }
    var img = this.picture;
    if (!img) {
        img = document.createElement('img');
        img.style.display = 'block';
        img.style.position = 'relative';
        img.setAttribute('data-graph', '1');
        img.setAttribute('onclick', 'jsGraphicsClick(event,this,event.shiftKey)');
        img.setAttribute('oncontextmenu', 'return jsGraphicsClick(event,this,true)');
        img.style.cursor = 'crosshair';
        this.cnv.appendChild(img);
        this.picture = img;
    }
    img.width = canvas.width;
    img.height = canvas.height;
    img.style.left = this.left + 'px';
    img.style.top = this.top + 'px';
    img.style.marginBottom = this.top + 'px';
    img.setAttribute('data-left', String(this.left));
    img.setAttribute('data-axis', String(this.axisWidth));
    img.src = canvas.toDataURL('image/png');
};

// The page asked again with one query parameter changed: the graph's own navigation parameters go (they
// would be applied again), the browser's size is taken anew.
function jsGraphicsUrl(name, value) {
    var url = window.location.href.split('#')[0];
    var q = url.indexOf('?');
    var base = q < 0 ? url : url.substring(0, q);
    var kept = [];
    if (q >= 0) {
        var parts = url.substring(q + 1).split('&');
        for (var i = 0; i < parts.length; i++) {
            var key = parts[i].split('=')[0];
            if (!key || /^(GrScale|GrWidth|GrHeight)$/i.test(key) || /_(GBp|GBpl|GSql)$/i.test(key)) continue;
            kept.push(parts[i]);
        }
    }
    kept.push(name + '=' + value);
    kept.push('GrWidth=' + document.body.offsetWidth, 'GrHeight=' + document.body.offsetHeight);
    return base + '?' + kept.join('&');
}

// A click on a graph's picture: the page again with GrScale, the offset in seconds of the column clicked from
// the window start (the window length is the page's hidden MyTimeScale value), zooming in, or out.
function jsGraphicsClick(ev, img, out) {
    if (ev && ev.preventDefault) ev.preventDefault();
    var scale = document.getElementById('MyTimeScale');
    var seconds = scale ? parseInt(scale.value, 10) : 0;
    var width = parseInt(img.getAttribute('data-axis'), 10) || 0;
    if (!seconds || !width) return false;
    var rect = img.getBoundingClientRect();
    var left = parseInt(img.getAttribute('data-left'), 10) || 0;
    var x = Math.max(0, Math.min(width, ev.clientX - rect.left + left));
    var offset = Math.round(x * seconds / width);
    window.location.href = jsGraphicsUrl('GrScale', (out ? '-' : '') + offset);
    return false;
}
