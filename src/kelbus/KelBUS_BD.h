#pragma once

// The KelBUS module catalogue: the constant table of the 54 module kinds that can appear on a line, and the
// six sub-modules of a module rack. The identification data of a module (its kind code, or for kind 0 its
// channel counts) give its catalogue row; the row decides the site class, the channels the site makes, its
// name and its picture. Row 0 is an unknown module: no site is made for it.

#include "kelbus/Hard_KelBus.h"
#include "tree/Forward.h"

#include <cstdint>
#include <string>

constexpr int kKelbusRowCount = 54;
constexpr int kKelbusSubModuleCount = 6;

// Catalogue rows that other code names.
enum TKelbusRow : int {
    kKelbusRowUnknown = 0,
    kKelbusRowDIFault = 2,
    kKelbusRowMixed10 = 10,
    kKelbusRowRegulator = 14,
    kKelbusRowValves = 15,
    kKelbusRowDIValves = 18,
    kKelbusRowRack = 19,
    kKelbusRowKeyReader = 20,
    kKelbusRowVisual = 28,
    kKelbusRowTwoCom = 30,
    kKelbusRowGsm2 = 32,
    kKelbusRowGsm1 = 33,
    kKelbusRowLeased = 36,
    kKelbusRowSlave = 37,
    kKelbusRowPilotWire = 38,
    kKelbusRowPelbox = 40,
    kKelbusRowIpSerial = 41,
    kKelbusRowMaster = 42,
    kKelbusRowNexa = 51,
};

struct TKelbusModuleRow {
    std::uint8_t kind;
    std::int32_t nameText; // a translated text of the store
    std::uint8_t di;
    std::uint8_t dout;
    std::uint8_t ai;
    std::uint8_t ao;
    std::uint8_t com;
    bool present; // offered in selection lists
    std::int32_t picture; // an image of the store; 0: the default module picture
};

struct TKelbusSubModuleRow {
    std::uint8_t di;
    std::uint8_t dout;
    std::uint8_t ai;
    std::uint8_t ao;
    std::int32_t nameText;
};

// The row (rows outside 0..53 read as row 0).
const TKelbusModuleRow& KelbusModuleRow(int row);
// The sub-module row (outside 0..5 reads as row 0).
const TKelbusSubModuleRow& KelbusSubModule(int row);
std::uint8_t KelbusModuleKind(int row);
std::int32_t KelbusModulePicture(int row);
// "Extension", a blank, then the row's translated name.
std::string KelbusModuleName(int row);
// The row's translated name alone.
std::string KelbusModuleRowName(int row);
// The row of an identity record (0: not known).
int KelbusModuleFind(const TKelbusIdentity& identity);
// The identity a row describes: the identifier, version 0, the row's counts and kind code.
TKelbusIdentity KelbusModuleIdentity(int row, std::uint32_t id);
// Whether a row is offered in a selection list (row 0 always; with channelsOnly, only rows with a count).
bool KelbusModuleOffered(int row, bool channelsOnly);
// A select of the offered rows (form field `field`, "BP_" and the number): value the row, text its name.
void KelbusModuleSelect(THTMLPage& html, int selected, int field, bool channelsOnly);

// Text numbers of the store.
struct TKelbusText {
    static constexpr std::int32_t RowNames = 3640001; // row n at RowNames + 200 n
    static constexpr std::int32_t SubModules = 3650801; // sub-module 1 to 5 at SubModules + 200 (n - 1)
    static constexpr std::int32_t Extension = 3651801;
    static constexpr std::int32_t MasterCaption = 3652001;
    static constexpr std::int32_t SlaveCaption = 3652201;
    static constexpr std::int32_t ConnexionCaption = 4940001;
};
