#pragma once

#include "store/Store.h"

#include <cstdint>

// The graph control's own resource store: its translated texts ("fr|en|de|it|es"), built by the program's store
// generator from src/graphcontrol/store/ and placed in the control's read-only data. The control installs it
// as the store in force when it starts; the texts are numbered by their positions in it, as in the program's.

namespace plotwing {

// The descriptor of the control's store (constant for the life of the library).
TStoreDescriptor ControlStoreInit();

// Texts of the store (numbers of src/graphcontrol/store/texts.txt).
inline constexpr int kTextMinute = 1; // "Minute|||Minuto|Minutos"
inline constexpr int kTextHour = 65; // "Heure|Hour|Uhrzeit|Ora|Hora"
inline constexpr int kTextDay = 129; // "Jour|Day|Tag|Giorno|Dia"
inline constexpr int kTextWeek = 193; // "Semaine|Week|Woche|Settimana|Semana"
inline constexpr int kTextMonth = 257; // "Mois|Month|Monat|Mese|Mes"
inline constexpr int kTextYear = 321; // "Année|Year|Jahr|Anno|Año"
inline constexpr int kTextIntervalHint = 385; // "Interval de temps||||"
inline constexpr int kTextHintPrepaList = 449; // "Liste des graphiques|||Lista dei grafici|"
inline constexpr int kTextHintRebuild = 513; // "Recharger le graphique|||Ricaricare il grafico|"
inline constexpr int kTextHintSyncro = 577; // "Rechercher des données sur le site|||Cercare i dati sul sito|"
inline constexpr int kTextHintAutoTracking = 705; // "Suivie automatique|||Seguito automatico|"
inline constexpr int kTextHintParam = 769; // "Paramétrer les graphiques|||Parametrizzare i grafici|"
inline constexpr int kTextHintValue = 833; // "Afficher le tableau des valeurs||||"
inline constexpr int kTextHintExport = 897; // "Export des valeurs||||"

} // namespace plotwing
