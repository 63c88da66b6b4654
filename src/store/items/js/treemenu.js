// The tree menu library: no page of the program draws a tree menu with it; a page that asks for it loads
// this and nothing breaks.
var kzr_treeMenus = [];
