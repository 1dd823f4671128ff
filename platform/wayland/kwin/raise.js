// Activates (and so raises) one window, named by KWin's id of it; Glintkey
// fills in WINDOW when it loads the script.
var wanted = "%WINDOW%";
workspace.clientList().forEach(function (w) {
    if (w.internalId.toString() === wanted) workspace.activeClient = w;
});
