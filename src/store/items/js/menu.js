// The drop-down menu library. Two uses:
// - a synoptic page's menu actor writes its settings (isHorizontal, fontStyle, fontColor, itemBackColor,
//   itemStyles, popupMode, VarDynRef ...) and menuItems, then calls kzr_init in the same script: the menu is
//   drawn where that script stands. A record is [text, link, icon, icon, tip, target(, style index)]: the
//   text starts with one "|" per level ("-" alone is a separator), a link "javascript:..." is run as a
//   script, a style index names the entry of itemStyles the item is drawn in. In popup mode every item moves
//   one level down under an empty root item. Every 3 seconds the menu reads the hidden input named by
//   VarDynRef (the page's refresh fills it): on a change, "1" draws the item of that position in the dominant
//   style (itemStyles[0]), "0" in the default one.
// - the help popup of the synoptic view: menus given as arrays of [text, link] in kzr_menus, shown as a small
//   box at the mouse for a time (kzr_popup, kzr_changeItemText, kzr_changeItemLink).
// The library's own state lives in KzrMenuLib; the view script keeps its own kzr_* settings beside it.
var kzr_menus = (typeof kzr_menus !== 'undefined') ? kzr_menus : [];
var kzr_box = null;

var KzrMenuLib = {
    // A colour text of the settings: "#" and six digits; "---" (no colour) and anything else give none.
    colour: function (c) { return (typeof c === 'string' && /^#[0-9A-Fa-f]{6}$/.test(c)) ? c : ''; },
    setting: function (name, fallback) { return (typeof window[name] !== 'undefined') ? window[name] : fallback; },
    font: function (el, text) {
        var m = /^(normal|bold|italic|bold italic)(?: (\d+)pt)?(?: (.*))?$/.exec(String(text || ''));
        if (!m) return;
        el.style.fontWeight = /bold/.test(m[1]) ? 'bold' : 'normal';
        el.style.fontStyle = /italic/.test(m[1]) ? 'italic' : 'normal';
        if (m[2] && Number(m[2]) >= 6) el.style.fontSize = m[2] + 'pt';
        if (m[3]) el.style.fontFamily = m[3];
    },
    // The item in the default style of the settings, or in the entry of itemStyles.
    restyle: function (el, styleIndex) {
        var colours = this.setting('fontColor', []), backs = this.setting('itemBackColor', []);
        el.style.fontWeight = el.style.fontStyle = el.style.fontSize = el.style.fontFamily = '';
        this.font(el, this.setting('fontStyle', ''));
        el.style.color = this.colour(colours[0]);
        el.style.backgroundColor = this.colour(backs[0]);
        var styles = this.setting('itemStyles', []);
        var entry = (styleIndex !== null && styleIndex >= 0) ? styles[styleIndex] : null;
        if (!entry) return;
        for (var s = 0; s < entry.length; s++) {
            var text = String(entry[s]), at = text.indexOf('=');
            var key = text.slice(0, at), values = text.slice(at + 1).split(',');
            if (key === 'fontStyle') this.font(el, text.slice(at + 1));
            if (key === 'fontColor' && this.colour(values[0])) el.style.color = values[0];
            if (key === 'itemBackColor' && this.colour(values[0])) el.style.backgroundColor = values[0];
        }
    },
    build: function (records, popup) {
        var root = { children: [] }, stack = [root], items = [];
        if (popup) {
            var top = { text: '', link: '', icon: '', tip: '', target: '', style: null, children: [] };
            root.children.push(top);
            stack[1] = top;
        }
        for (var i = 0; i < records.length; i++) {
            var rec = records[i] || [], text = String(rec[0] || ''), d = 0;
            while (text.charAt(d) === '|') d++;
            var node = { text: text.slice(d), link: String(rec[1] || ''), icon: String(rec[2] || ''),
                tip: String(rec[4] || ''), target: String(rec[5] || ''),
                style: rec.length > 6 ? Number(rec[6]) : null, children: [] };
            var level = Math.max(1, d) + (popup ? 1 : 0), parent = null;
            for (var p = Math.min(level - 1, stack.length - 1); p >= 0 && !parent; p--) parent = stack[p];
            parent.children.push(node);
            stack.length = level;
            stack[level] = node;
            items.push(node);
        }
        return { list: root.children, items: items };
    },
    // Runs the item's link: a script, or the address in the item's target (the menu's when it has none).
    follow: function (node) {
        var link = node.link;
        if (!link) return;
        if (/^javascript:/i.test(link)) {
            (new Function(link.replace(/^javascript:/i, '')))();
            return;
        }
        var target = node.target || this.setting('itemTarget', '') || '_self';
        if (target === '_self') document.location.href = link;
        else if (target === '_parent') parent.location.href = link;
        else if (target === '_top') top.location.href = link;
        else window.open(link, target);
    },
    draw: function (list, horizontal, top) {
        var self = this, box = document.createElement('div');
        box.className = top ? 'kzrMenu' : 'kzrSubMenu';
        // The bar is as wide as its widest item, whatever the actor's size: a sub-menu opens beside the
        // item's text, never over it.
        box.style.cssText = top ? ('display:' + (horizontal ? 'inline-flex' : 'inline-block') + ';')
            : 'display:none;position:absolute;z-index:10000;min-width:100%;' + (horizontal ? 'top:100%;left:0;' : 'top:0;left:100%;');
        var back = this.colour(this.setting('menuBackColor', ''));
        if (back) box.style.backgroundColor = back;
        if (!top) {
            var shadow = this.colour(this.setting('shadowColor', '')), length = Number(this.setting('shadowLen', 0));
            if (shadow && length > 0) box.style.boxShadow = length + 'px ' + length + 'px ' + length + 'px ' + shadow;
            var transparency = Number(this.setting('transparency', 0));
            if (transparency > 0 && transparency < 100) box.style.opacity = String(1 - transparency / 100);
        }
        for (var i = 0; i < list.length; i++) {
            var node = list[i], item = document.createElement('div');
            item.className = 'kzrItem';
            item.style.cssText = 'position:relative;padding:3px;cursor:pointer;white-space:nowrap;';
            node.element = item;
            if (node.text === '-') {
                item.style.cssText = 'border-top:1px solid #808080;margin:2px 0;height:0;padding:0;';
                box.appendChild(item);
                continue;
            }
            this.restyle(item, node.style);
            var a = document.createElement('a');
            a.style.color = 'inherit';
            a.style.textDecoration = 'none';
            if (node.tip) a.title = node.tip;
            if (node.link) {
                a.setAttribute('href', '#');
                a.onclick = (function (n) { return function (e) { if (e) e.preventDefault(); self.follow(n); return false; }; })(node);
            }
            if (node.icon) {
                var img = document.createElement('img');
                img.src = node.icon;
                img.style.cssText = 'border:none;vertical-align:middle;margin-right:3px;width:' + this.setting('iconWidth', 16) + 'px;';
                a.appendChild(img);
            }
            a.appendChild(document.createTextNode(node.text));
            item.appendChild(a);
            if (node.children.length) {
                var sub = this.draw(node.children, horizontal && top, false);
                item.appendChild(sub);
                item.onmouseenter = (function (m) { return function () { m.style.display = 'block'; }; })(sub);
                item.onmouseleave = (function (m) { return function () { m.style.display = 'none'; }; })(sub);
            }
            box.appendChild(item);
        }
        return box;
    },
    // Every 3 seconds: the selection string the page's refresh put into the hidden input VarDynRef names.
    watch: function (items, name) {
        var self = this, last = null;
        if (!name) return;
        window.setInterval(function () {
            var input = document.getElementById(name) || document.getElementsByName(name)[0];
            if (!input || input.value === last) return;
            last = input.value;
            for (var i = 0; i < items.length && i < last.length; i++)
                if (items[i].element && items[i].text !== '-') {
                    var chosen = last.charAt(i) === '1';
                    self.restyle(items[i].element, chosen ? 0 : items[i].style);
                    items[i].element.className = chosen ? 'kzrItem kzrSelected' : 'kzrItem';
                }
        }, 3000);
    }
};

function kzr_init() {
    var script = document.currentScript;
    if (typeof menuItems === 'undefined' || !script || !script.parentNode) return true;
    var built = KzrMenuLib.build(menuItems, Number(KzrMenuLib.setting('popupMode', 0)) === 1);
    var menu = KzrMenuLib.draw(built.list, Number(KzrMenuLib.setting('isHorizontal', 0)) === 1, true);
    script.parentNode.insertBefore(menu, script.nextSibling);
    KzrMenuLib.watch(built.items, String(KzrMenuLib.setting('VarDynRef', '')));
    return true;
}

function kzr_item(menu, sub, item) {
    var m = kzr_menus[menu];
    if (!m) return null;
    var entry = m[item];
    return entry || null;
}

function kzr_changeItemText(menu, sub, item, text) {
    var entry = kzr_item(menu, sub, item);
    if (entry) entry[0] = String(text);
}

function kzr_changeItemLink(menu, sub, item, link) {
    var entry = kzr_item(menu, sub, item);
    if (entry) entry[1] = String(link);
}

function kzr_popup(menu, e, ms) {
    var m = kzr_menus[menu];
    if (!m) return true;
    if (!kzr_box) {
        kzr_box = document.createElement('div');
        kzr_box.style.cssText = 'position:absolute;z-index:9999;font:normal 8pt Verdana;background:#dd80dd;padding:3px;';
        document.body.appendChild(kzr_box);
    }
    kzr_box.textContent = '';
    for (var i = 0; i < m.length; i++) {
        var a = document.createElement('a');
        a.textContent = m[i][0];
        if (m[i][1]) a.href = m[i][1];
        a.target = '_blank';
        kzr_box.appendChild(a);
    }
    kzr_box.style.left = (e.pageX || 0) + 'px';
    kzr_box.style.top = (e.pageY || 0) + 'px';
    kzr_box.style.display = 'block';
    window.setTimeout(function () { kzr_box.style.display = 'none'; }, ms || 3000);
    return false;
}
