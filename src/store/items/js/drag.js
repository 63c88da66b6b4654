// Drag library: drop targets show where a dragged node may land (the drag functions are in the base library).
document.addEventListener("dragenter",function(e){var t=e.target;if(t&&t.classList&&t.classList.contains("WDDDropSubmit"))t.style.outline="2px dashed #3c5a9a";});
document.addEventListener("dragleave",function(e){var t=e.target;if(t&&t.classList&&t.classList.contains("WDDDropSubmit"))t.style.outline="";});
