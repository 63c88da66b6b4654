/*
 * Gives each modal result a constant English word, which the Qt message box shows as its button
 * caption.
 */
#include "platform/vcl/VclTypes.h"

const char* ModalResultName(TModalResult result)
{
    switch (result) {
    case TModalResult::None:
        return "None";
    case TModalResult::Ok:
        return "OK";
    case TModalResult::Cancel:
        return "Cancel";
    case TModalResult::Abort:
        return "Abort";
    case TModalResult::Retry:
        return "Retry";
    case TModalResult::Ignore:
        return "Ignore";
    case TModalResult::Yes:
        return "Yes";
    case TModalResult::No:
        return "No";
    }
    // Reached only by a value that matches no enumerator.
    return "?";
}
