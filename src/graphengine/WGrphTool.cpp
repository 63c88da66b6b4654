/*
 * Turns a time scale number into what depends on it: period, steps and margins from one table of
 * seconds, a display name in the current language, and the alignment of a start time. It also
 * names and clamps the curve kinds. Lookups by scale first drop bit 7 and then fall back to a
 * default for a value above 7, so they accept a raw number. The functions keep no state and need
 * no order of calls.
 */
#include "graphengine/WGrphTool.h"

#include "kernel/K2Intl.h"

#include <array>

namespace graphengine {

namespace {

constexpr const char* kTextHour = "Heure|Hour|Uhrzeit|Ora|Hora";
constexpr const char* kTextDay = "Jour|Day|Tag|Giorno|Dia";

struct TScaleColumns {
    std::int32_t period;
    std::int32_t smallStep;
    std::int32_t endMargin;
    std::int32_t endAdded;
};

// Indexed by the masked scale, so the rows must stay in the order of sGraphTimeSquale. The month
// counts 31 days (2678400 / 86400) and the year 366, the longest of each.
constexpr std::array<TScaleColumns, 8> kScales { {
    { 60, 1, 5, 1 },
    { 900, 60, 60, 60 },
    { 3600, 60, 300, 60 },
    { 43200, 3600, 3600, 3600 },
    { 86400, 3600, 7200, 3600 },
    { 604800, 86400, 21600, 86400 },
    { 2678400, 86400, 172800, 86400 },
    { 31622400, 2678400, 2419200, 604800 },
} };

// The result is 0 to 127 even for a negative scale, so only the upper bound is left to check
// before indexing.
int Masked(int scale) { return scale & 0x7F; }
bool Known(int scale) { return Masked(scale) <= 7; }

// Division truncates towards zero, so a negative time with a remainder needs one unit less: with
// unit 3600, 7325 gives 7200 and -1 gives -3600, not 0.
TKernelTime Floor(TKernelTime t, std::int64_t unit)
{
    std::int64_t v = t;
    std::int64_t q = v / unit;
    if (v % unit != 0 && v < 0) --q;
    return static_cast<TKernelTime>(q * unit);
}

} // namespace

std::string StyleName(int kind)
{
    switch (kind & 0x7F) {
    case eStyleSeuil:
        return IntlPick("Seuil|Threshold|Grenzwert|Soglia|Referencia");
    case eStyleGrille:
        return IntlPick("Grille|Grid|Grid|Griglia|");
    case eStyleDigital:
        return IntlPick("Digital|||Digitale|");
    case eStyleLigne:
        return IntlPick("Ligne|Line|Trend|Linea|Linea");
    case eStylePoint:
        return IntlPick("Point|Dot|Punkt|Punto|Punto");
    case eStyleCroix:
        return IntlPick("Croix|Cross|Kreuz|Croce|Cruz");
    default:
        return "...";
    }
}

// Clamped before the cast: the enum holds 8 bits, and 256 cast directly would wrap to 0 instead of
// giving 6.
sGraphStyle ClampStyle(std::int64_t value) { return static_cast<sGraphStyle>(value < 0 ? 0 : value > 6 ? 6 : value); }

sGraphTimeSquale ClampTimeSquale(std::int64_t value)
{
    return static_cast<sGraphTimeSquale>(value < 0 ? 0 : value > 7 ? 7 : value);
}

std::int32_t TimeSqualePeriod(int scale) { return Known(scale) ? kScales[Masked(scale)].period : 86400; }
std::int32_t TimeSqualeSmallStep(int scale) { return Known(scale) ? kScales[Masked(scale)].smallStep : 0; }
std::int32_t TimeSqualeEndMargin(int scale) { return Known(scale) ? kScales[Masked(scale)].endMargin : 0; }
std::int32_t TimeSqualeEndAdded(int scale) { return Known(scale) ? kScales[Masked(scale)].endAdded : 0; }

std::string TimeSqualeName(int scale)
{
    switch (Masked(scale)) {
    case eScrTimeMinute:
        return IntlPick("Minute|||Minuto|Minutos");
    case eScrTimeQuartHeure:
        return "1/4 " + IntlPick(kTextHour);
    case eScrTimeHeure:
        return IntlPick(kTextHour);
    case eScrTimeHalfJour:
        return "1/2 " + IntlPick(kTextDay);
    case eScrTimeJour:
        return IntlPick(kTextDay);
    case eScrTimeSemaine:
        return IntlPick("Semaine|Week|Woche|Settimana|Semana");
    case eScrTimeMois:
        return IntlPick("Mois|Month|Monat|Mese|Mes");
    case eScrTimeAnnee:
        // The literal is split because the e after \xE9 would otherwise be read as another hex
        // digit.
        return IntlPick("Ann\xE9"
                        "e|Year|Jahr|Anno|A\xF1o");
    default:
        return "";
    }
}

// Aligns to a unit finer than the period, so a day window may start at any full hour: 90061 gives
// 90000, where AlignShift gives 86400.
TKernelTime AlignStart(int scale, TKernelTime t)
{
    switch (Masked(scale)) {
    case eScrTimeMinute:
        return t;
    case eScrTimeQuartHeure:
    case eScrTimeHeure:
        return Floor(t, 60);
    case eScrTimeHalfJour:
    case eScrTimeJour:
        return Floor(t, 3600);
    case eScrTimeSemaine:
    case eScrTimeMois:
        return Floor(t, 86400);
    case eScrTimeAnnee:
        return MonthStart(t);
    default:
        return t;
    }
}

// Weeks, months and years go through the calendar functions: months and years vary in length, and
// a plain Floor would count weeks from time 0, whatever its weekday.
TKernelTime AlignShift(int scale, TKernelTime t)
{
    switch (Masked(scale)) {
    case eScrTimeMinute:
        return Floor(t, 60);
    case eScrTimeQuartHeure:
        return Floor(t, 900);
    case eScrTimeHeure:
        return Floor(t, 3600);
    case eScrTimeHalfJour:
        return Floor(t, 43200);
    case eScrTimeJour:
        return Floor(t, 86400);
    case eScrTimeSemaine:
        return WeekStart(t);
    case eScrTimeMois:
        return MonthStart(t);
    case eScrTimeAnnee:
        return YearStart(t);
    default:
        return t;
    }
}

// Keeps the row count down: a month of quarter hours makes 2678400 / 900 = 2976 rows, a year of
// hours 8784.
sGraphTimeSquale ValueTableMinInterval(int scale)
{
    switch (Masked(scale)) {
    case eScrTimeSemaine:
    case eScrTimeMois:
        return eScrTimeQuartHeure;
    case eScrTimeAnnee:
        return eScrTimeHeure;
    default:
        return eScrTimeMinute;
    }
}

// Sizes are in bytes. The label never exceeds 7: "November" becomes "Novemb.", while "October"
// stays whole.
std::string YearAxisMonthLabel(int month)
{
    std::string name = IntlMonthName(month);
    if (name.size() > 7) name = name.substr(0, 6) + ".";
    return name;
}

} // namespace graphengine
