#include "graphcontrol/ControlStore.h"

// The areas the store generator wrote for the control (PLOTWING_STORE_FOLDER, set by the build), placed byte for
// byte in the library's read-only data under symbols of the control's own, hidden in its library. The picture
// table is left out: the control has no pictures yet.
asm(".pushsection .rodata.plotwing_store, \"a\"\n"
    ".balign 16\n"
    ".globl plotwing_store_text_area\n"
    ".hidden plotwing_store_text_area\n"
    ".type plotwing_store_text_area, @object\n"
    "plotwing_store_text_area:\n"
    ".incbin \"" PLOTWING_STORE_FOLDER "/StoreTexts.bin\"\n"
    ".byte 0\n"
    ".balign 16\n"
    ".globl plotwing_store_text_end\n"
    ".hidden plotwing_store_text_end\n"
    "plotwing_store_text_end:\n"
    ".popsection\n");

extern "C" const std::uint8_t plotwing_store_text_area[];
extern "C" const std::uint8_t plotwing_store_text_end[];

namespace plotwing {

TStoreDescriptor ControlStoreInit()
{
    TStoreDescriptor store;
    store.textArea = plotwing_store_text_area;
    // The area's size without the closing byte and the alignment after it, which read as empty texts anyway.
    store.textAreaSize = static_cast<std::uint32_t>(plotwing_store_text_end - plotwing_store_text_area);
    return store;
}

} // namespace plotwing
