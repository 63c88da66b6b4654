// The drop-down menu library: menus given as arrays of [text, link] items in kzr_menus, shown as a small
// box at the mouse (popup) for a time. Only what the pages call: kzr_init, kzr_popup, kzr_changeItemText,
// kzr_changeItemLink.
var kzr_menus = (typeof kzr_menus !== 'undefined') ? kzr_menus : [];
var kzr_box = null;

function kzr_init() { return true; }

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
