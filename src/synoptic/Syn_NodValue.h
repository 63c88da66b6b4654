#pragma once

// Node values in node-bound actors: how a node that does not draw itself shows its value inside an actor
// (the default body of TNod::WriteWebActor and of TNodRess::WriteWebActor). The actor's Param value chooses
// one of fourteen representations: check box, push button, icon, bar, tank, the value cells (input, digital
// capture, text, caption, name and value, info icon) and the resource's graph. Each declares the parameters
// it needs under the actor's Param property, writes their rows on the actor's parameter page, and applies
// posted values and clicks to the node: only from a POST of the page's form, while the actor is active and
// modifiable, and at the node's right (SynMayChangeNode). Date variables get a date input.
//
// The routines keep no state: they work inside one operation's context and write into its response builder.

#include "synoptic/Syn_ActeurNOD.h"

#include <cstdint>
#include <string>
#include <string_view>

enum class TNodRepresentation : std::uint8_t {
    CheckBox = 0,
    Icon = 1,
    Input = 2,
    Bar = 3,
    Tank = 4,
    DigitalCapture = 5,
    PushButton = 6,
    Text = 7,
    HyperText = 8,
    NameText = 9,
    NameInput = 10,
    NameDigital = 11,
    InfoIcon = 12,
    ResourceGraph = 13,
};

// 0..13 unchanged, anything else (255: no choice) the check box.
TNodRepresentation SynRepresentationOf(std::int32_t value);

// The 14-bit sets of the representations recommended for a value kind (1 Boolean, 2..6 numbers, 7..8
// strings); every representation for another kind.
std::uint16_t SynRecommendedSet(std::uint8_t valueKind);

// The select of the representations, named by the Param property's root path, submitting its form when
// changed: the shown ones in the select's order, the recommended ones in skin colour 1, the others in 15.
void SynWriteRepresentationSelect(
    THTMLPage& html, TNod* paramProp, std::uint16_t shown, std::uint16_t recommended, bool isResource);

// The caption of a value: the actor's Identity with "^1" the value text (and "^L", "^R", "^T"), its spaces
// tabs when ReturnAutoLine; empty for the operations past the refresh and without caption position.
std::string NodValueCaption(const TActNodContext& context, std::string_view valueText);
void NodValueLabelBegin(const TActNodContext& context, std::int32_t kind, std::string_view valueText);
void NodValueLabelEnd(const TActNodContext& context, std::string_view valueText);

// The dispatcher: the representation the context's Param value names.
void SynWriteNodActor(TActNodContext& context);
// The date input with its calendar (date variables).
void SynRenderDateInput(TActNodContext& context);
