/*
 * Gives the shell's fixed texts in the current language: ShellText takes the raw five-field string
 * from RawText and lets IntlPick choose the field, except that Cancel is first looked up in the
 * text store.
 */
#include "winframe/ShellTexts.h"

#include "kernel/K2Intl.h"

namespace {

// The store holds "Cancel" under the number that pages quote; the others are the shell's own.
constexpr int kTextCancel = 40065;

const char* RawText(TShellText text)
{
    switch (text) {
    case TShellText::FatalError:
        return "Erreur fatale|Fatal Error|Schwerer Fehler|Errore fatale|Error fatal";
    case TShellText::WouldYouQuit:
        // The literal is split after \xBF because a hex escape takes in every hex digit that
        // follows, and "De" would be read as two more.
        return "Voulez-vous quitter ?|Would you like to quit ?|Wollen Sie beenden ?|Vuole uscire ?|"
               "\xBF"
               "Desea salir ?";
    case TShellText::ReallyQuit:
        return "Voulez-vous vraiment quitter|Do you really want to quit|Wollen Sie wirklich beenden|"
               "Vuole davvero uscire da|\xBF"
               "Desea realmente salir de";
    case TShellText::SaveChanges:
        return "Voulez-vous enregistrer les modifications ?|Would you like to save changes ?|"
               "Wollen Sie die \xC4nderungen speichern ?|Vuole salvare le modifiche ?|"
               "\xBF"
               "Desea guardar los cambios ?";
    case TShellText::TextFile:
        return "Fichier texte|Text File|Textdatei|File di testo|Archivo de texto";
    case TShellText::UpdateFile:
        // The empty third field keeps Italian and Spanish in their places.
        return "Fichier de mise \xE0 jour|UpDate File||File di aggiornamento|Archivo de actualizaci\xF3n";
    case TShellText::Cancel:
        return "Annuler|Cancel|Abbrechen|Annulla|Cancelar";
    }
    return "";
}

} // namespace

std::string ShellText(TShellText text)
{
    if (text == TShellText::Cancel) {
        // An empty answer from the store falls through to the built-in text.
        std::string stored = IntlText(kTextCancel);
        if (!stored.empty()) return stored;
    }
    return IntlPick(RawText(text));
}
