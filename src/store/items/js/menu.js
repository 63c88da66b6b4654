// The drop-down menu library: menus given as arrays of [text, link] items in kzr_menus, shown as a small
// box at the mouse (popup) for a time. Only what the pages call: kzr_init, kzr_popup, kzr_changeItemText,
// kzr_changeItemLink.
var kzr_menus = (typeof kzr_menus !== 'undefined') ? kzr_menus : [];
var kzr_box = null;

// A synoptic page's menu actor writes its settings (isHorizontal, fontStyle, fontColor, itemBackColor,
// itemStyles ...) and menuItems, records of [text, link, icon, icon, tip, target(, selected)] whose text
// starts with one "|" per level ("-" a separator), then calls kzr_init in the same script: the menu is drawn
// where that script stands, sub-menus open under the mouse.
function kzr_colour(c) { return (typeof c === 'string' && c.charAt(0) === '#') ? c : ''; }

function kzr_font(el, text) {
    var m = /^(normal|bold|italic|bold italic)(?: (\d+)pt)?(?: (.*))?$/.exec(String(text || ''));
    if (!m) return;
    el.style.fontWeight = /bold/.test(m[1]) ? 'bold' : 'normal';
    el.style.fontStyle = /italic/.test(m[1]) ? 'italic' : 'normal';
    if (m[2]) el.style.fontSize = m[2] + 'pt';
    if (m[3]) el.style.fontFamily = m[3];
}

function kzr_build(records) {
    var root = { children: [] }, stack = [root];
    for (var i = 0; i < records.length; i++) {
        var rec = records[i] || [], text = String(rec[0] || ''), d = 0;
        while (text.charAt(d) === '|') d++;
        var node = { text: text.slice(d), link: String(rec[1] || ''), icon: String(rec[2] || ''),
            selected: rec.length > 6, children: [] };
        var level = Math.max(1, d), parent = null;
        for (var p = Math.min(level - 1, stack.length - 1); p >= 0 && !parent; p--) parent = stack[p];
        parent.children.push(node);
        stack.length = level;
        stack[level] = node;
    }
    return root.children;
}

function kzr_draw(list, horizontal, top) {
    var box = document.createElement('div');
    box.className = top ? 'kzrMenu' : 'kzrSubMenu';
    box.style.cssText = top ? ('display:' + (horizontal ? 'flex' : 'block') + ';')
        : 'display:none;position:absolute;z-index:10000;min-width:100%;' + (horizontal ? 'top:100%;left:0;' : 'top:0;left:100%;');
    var back = kzr_colour(typeof menuBackColor !== 'undefined' ? menuBackColor : '');
    if (back) box.style.backgroundColor = back;
    for (var i = 0; i < list.length; i++) {
        var node = list[i], item = document.createElement('div');
        item.className = 'kzrItem';
        item.style.cssText = 'position:relative;padding:3px;cursor:pointer;white-space:nowrap;';
        if (node.text === '-') {
            item.style.cssText = 'border-top:1px solid #808080;margin:2px 0;height:0;padding:0;';
            box.appendChild(item);
            continue;
        }
        kzr_font(item, typeof fontStyle !== 'undefined' ? fontStyle : '');
        var colours = typeof fontColor !== 'undefined' ? fontColor : [];
        var backs = typeof itemBackColor !== 'undefined' ? itemBackColor : [];
        if (kzr_colour(colours[0])) item.style.color = colours[0];
        if (kzr_colour(backs[0])) item.style.backgroundColor = backs[0];
        if (node.selected && typeof itemStyles !== 'undefined' && itemStyles[0]) {
            for (var s = 0; s < itemStyles[0].length; s++) {
                var pair = String(itemStyles[0][s]).split('=');
                var values = (pair[1] || '').split(',');
                if (pair[0] === 'fontStyle') kzr_font(item, pair[1]);
                if (pair[0] === 'fontColor' && kzr_colour(values[0])) item.style.color = values[0];
                if (pair[0] === 'itemBackColor' && kzr_colour(values[0])) item.style.backgroundColor = values[0];
            }
        }
        var a = document.createElement('a');
        a.style.color = 'inherit';
        a.style.textDecoration = 'none';
        if (node.link) a.setAttribute('href', node.link);
        if (node.icon) {
            var img = document.createElement('img');
            img.src = node.icon;
            img.style.cssText = 'border:none;vertical-align:middle;margin-right:3px;';
            a.appendChild(img);
        }
        a.appendChild(document.createTextNode(node.text));
        item.appendChild(a);
        if (node.children.length) {
            var sub = kzr_draw(node.children, horizontal && top, false);
            item.appendChild(sub);
            item.onmouseenter = (function (m) { return function () { m.style.display = 'block'; }; })(sub);
            item.onmouseleave = (function (m) { return function () { m.style.display = 'none'; }; })(sub);
        }
        box.appendChild(item);
    }
    return box;
}

function kzr_init() {
    var script = document.currentScript;
    if (typeof menuItems === 'undefined' || !script || !script.parentNode) return true;
    var menu = kzr_draw(kzr_build(menuItems), typeof isHorizontal !== 'undefined' && isHorizontal === 1, true);
    script.parentNode.insertBefore(menu, script.nextSibling);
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
