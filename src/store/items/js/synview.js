// The view script of the synoptic pages: flashing frames, the periodic refresh through a hidden frame, and
// the help popup. The pages are written for an older browser; the first part of this file lets them run
// in current browsers without changing their texts.

// ---- Compatibility: pixel positions, flash kinds kept in the style, the Alpha filter.
(function () {
    var proto = window.CSSStyleDeclaration && CSSStyleDeclaration.prototype;
    if (!proto) return;
    function pixels(name) {
        return {
            configurable: true,
            get: function () { return parseInt(this[name], 10) || 0; },
            set: function (v) { this[name] = (parseInt(v, 10) || 0) + 'px'; }
        };
    }
    // Defined before any refresh line runs: a value assigned first would shadow the setter.
    Object.defineProperty(proto, 'pixelTop', pixels('top'));
    Object.defineProperty(proto, 'pixelLeft', pixels('left'));
    Object.defineProperty(proto, 'pixelWidth', pixels('width'));
    Object.defineProperty(proto, 'pixelHeight', pixels('height'));
})();

// The flash kind of a frame: what a refresh line set on its style, else what its style attribute says.
function WFlashOf(el) {
    if (el.style && typeof el.style.WFlash === 'string') return el.style.WFlash;
    var raw = el.getAttribute('style') || '';
    var m = /(?:^|;)\s*WFlash\s*:\s*(F\d+)/i.exec(raw);
    return m ? m[1].toUpperCase() : '';
}

// "filter:Alpha(opacity=N)" becomes the opacity N %.
function WAlphaToOpacity(root) {
    var all = (root || document).querySelectorAll('[style*="lpha("]');
    for (var i = 0; i < all.length; i++) {
        var m = /alpha\(\s*opacity\s*=\s*(\d+)\s*\)/i.exec(all[i].getAttribute('style') || '');
        if (m) all[i].style.opacity = String(Math.min(100, parseInt(m[1], 10)) / 100);
    }
}

// ---- Flashing and refresh.
var gWFlashCount = 0;
var gWVDynURL = '';
var gWVDynTime = 0;
var gWVDynCount = 0;
var gWVDynPhase = 0;
var gWVDynTL = 30;

function WVDOk() {
    gWVDynCount = 0;
    gWVDynPhase = 0;
}

function WFlashSpan(span, kind, n) {
    if (span.WFlashRun !== kind) {
        span.WFlashRun = kind;
        span.style.visibility = 'visible';
        span.style.filter = '';
        span.style.opacity = '';
        if (kind === 'F6' || kind === 'F7' || kind === 'F8') {
            span.style.borderStyle = 'solid';
            span.style.borderWidth = '2px';
        } else {
            span.style.borderStyle = 'none';
            span.style.borderWidth = '0px';
        }
    }
    switch (kind) {
    case 'F1': span.style.visibility = n > 1 ? 'hidden' : 'visible'; break;
    case 'F2': span.style.visibility = n === 0 ? 'hidden' : 'visible'; break;
    case 'F3': span.style.visibility = (n === 0 || n === 2) ? 'hidden' : 'visible'; break;
    case 'F4': span.style.opacity = String([100, 80, 60, 30][n] / 100); break;
    case 'F5': span.style.filter = n > 1 ? 'invert(1)' : ''; break;
    case 'F6': span.style.borderStyle = ['dotted', 'dashed', 'solid', 'dashed'][n]; break;
    case 'F7': span.style.borderStyle = ['solid', 'ridge', 'solid', 'ridge'][n]; break;
    case 'F8': span.style.borderColor = n > 1 ? '#FF0000' : '#FFFFFF'; break;
    default: break;
    }
}

function DFLR() {
    gWFlashCount = (gWFlashCount + 1) % 4;
    var spans = document.getElementsByTagName('span');
    for (var i = 0; i < spans.length; i++) {
        var kind = WFlashOf(spans[i]);
        if (kind !== '') WFlashSpan(spans[i], kind, gWFlashCount);
    }
    if (gWVDynTime > 0) {
        if (gWVDynPhase === 0) {
            if (gWVDynCount < gWVDynTime) {
                gWVDynCount++;
            } else {
                gWVDynCount = 0;
                var dyn = document.getElementById('WVDyn');
                if (dyn) {
                    gWVDynPhase = 1;
                    dyn.innerHTML = '<iframe style="display:none" src="' + gWVDynURL.replace(/"/g, '%22') + '"></iframe>';
                }
            }
        } else if (gWVDynCount < gWVDynTL * 4) {
            gWVDynCount++;
        } else {
            gWVDynPhase = 0;
            document.location.href = document.location.href;
        }
    }
}

window.setInterval(DFLR, 250);
window.addEventListener('load', function () { WAlphaToOpacity(document); });

// ---- The help popup: one menu of the drop-down menu library, shown while the shift key is held.
var kzr_horizontal = 1, kzr_font = 'normal 8pt Verdana', kzr_fontColor = '#0000F0', kzr_fontColorHover = '#FF0000';
var kzr_itemBack = '#dddddd', kzr_itemBackHover = '#fFFfff', kzr_menuBack = '#dd80dd', kzr_transparency = 80;
var kzr_target = '_blank', kzr_cursor = 'hand', kzr_popupMode = 1;
var kzr_menus = (typeof kzr_menus !== 'undefined') ? kzr_menus : [];
kzr_menus.push([['A Propos...', '']]);
if (typeof kzr_init === 'function') kzr_init();
var gWHelpMenu = kzr_menus.length - 1;

function WHelp(hint, path, e) {
    e = e || window.event;
    if (!e || !e.shiftKey || typeof kzr_popup !== 'function') return true;
    kzr_changeItemText(gWHelpMenu, 1, 0, hint !== '' ? hint : 'A Propos...');
    kzr_changeItemLink(gWHelpMenu, 1, 0, path);
    return kzr_popup(gWHelpMenu, e, 3000);
}
