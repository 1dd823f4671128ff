// Reports KWin's windows to Glintkey over D-Bus: every shown window's pid,
// caption, frame, buffer and client rectangles, front to back, the active
// window and the screens; sent again from KWin's signals whenever any of it
// changes. Glintkey fills in SERVICE (its bus name) when it loads the script.
var service = "%SERVICE%";

function rect(g) {
    return [g.x, g.y, g.width, g.height];
}

function shown(w) {
    return !w.deleted && !w.minimized && (w.normalWindow || w.dialog || w.dock) &&
        (w.onAllDesktops || w.desktop === workspace.currentDesktop);
}

// The client area inside KWin's decorations. 5.27's scripts see no
// clientGeometry: a surface that holds the frame is a window that decorates
// itself (its shadow outside its window geometry, which KWin takes as the
// frame); a frame around the surface is KWin's border around its client.
function clientOf(w) {
    if (w.clientGeometry) return w.clientGeometry;
    var f = w.frameGeometry, b = w.bufferGeometry;
    var holdsFrame = b.x <= f.x && b.y <= f.y && b.x + b.width >= f.x + f.width &&
        b.y + b.height >= f.y + f.height;
    return holdsFrame ? f : b;
}

// Front to back: each window's place in the stacking order (5.27's
// scripts see no list of it).
function stacked() {
    return workspace.clientList().sort(function (a, b) {
        return (b.stackingOrder || 0) - (a.stackingOrder || 0);
    });
}

function report() {
    var stack = stacked();
    var windows = [];
    for (var i = 0; i < stack.length; ++i) {
        var w = stack[i];
        if (!w || !shown(w)) continue;
        windows.push({
            id: w.internalId.toString(),
            pid: w.pid,
            caption: w.caption,
            frame: rect(w.frameGeometry),
            buffer: rect(w.bufferGeometry),
            client: rect(clientOf(w)),
            dock: !!w.dock,
            x11: typeof w.windowId === "number" && w.windowId > 0
        });
    }
    var screens = [];
    for (var s = 0; s < workspace.numScreens; ++s) {
        screens.push(rect(workspace.clientArea(KWin.ScreenArea, s, workspace.currentDesktop)));
    }
    var active = workspace.activeClient;
    callDBus(service, "/com/orvello/Glintkey/KWin", "com.orvello.Glintkey.KWin", "Windows",
        JSON.stringify({windows: windows, screens: screens, active: active ? active.internalId.toString() : ""}));
}

// Not every signal is there in every KWin.
function on(signal, handler) {
    if (signal) signal.connect(handler);
}

function follow(w) {
    on(w.frameGeometryChanged, report);
    on(w.bufferGeometryChanged, report);
    on(w.captionChanged, report);
    on(w.minimizedChanged, report);
    on(w.desktopChanged, report);
    on(w.stackingOrderChanged, report);
}

workspace.clientList().forEach(follow);
on(workspace.clientAdded, function (w) { follow(w); report(); });
on(workspace.clientRemoved, report);
on(workspace.clientActivated, report);
on(workspace.stackingOrderChanged, report);
on(workspace.currentDesktopChanged, report);
on(workspace.numberScreensChanged, report);
on(workspace.virtualScreenGeometryChanged, report);
report();
