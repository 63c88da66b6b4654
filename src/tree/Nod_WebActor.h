#pragma once

// The record through which a node draws itself inside a node-bound actor of a synoptic page
// (TNod::WriteWebActor): the actor forwards each of its operations (draw the body, refresh the value, take a
// posted value, react to a click, give a frame colour, declare, edit and apply its parameters, export) with
// this record, so that the nodes of other subsystems draw their own objects without the actors knowing them,
// and the actors' folder stays above them. The record owns nothing: every pointer is the caller's.

#include "tree/Forward.h"

#include <cstdint>
#include <string>

struct THTMLStyleRecord;

enum class TWebActorOp : std::uint8_t {
    Render = 0, // write the actor's body
    RefreshValue = 1, // write the fresh rendering for the page's refresh answer
    SetValue = 2, // a posted value of one of the actor's elements (arg: element kind)
    Click = 3, // a click on one of the actor's elements (arg: element kind)
    FrameColor = 4, // set colour, or leave it -1
    DeclareParams = 5, // create the actor's parameters under paramProp
    Started = 6,
    ParamRows = 7, // write the rows that edit the parameters
    ApplyParamForm = 8,
    Export = 9,
};

struct TWebActorContext {
    std::int16_t arg = 0;
    TNod* actor = nullptr;
    bool modify = false; // the bound node may clear it for this call
    TNod* paramProp = nullptr;
    std::uint8_t paramValue = 255; // 255: no choice
    TNod* boundNode = nullptr;
    bool isResource = false;
    TWebActorOp op = TWebActorOp::Render;
    // The operation's data.
    THTMLPage* html = nullptr;
    std::uint8_t renderMode = 0; // 0 live, 1 edit, 2 layout
    const THTMLStyleRecord* style = nullptr;
    bool active = false;
    std::string postedText;
    std::int32_t colour = -1;
    std::string script; // a click's script (empty for these actors)
    // Set by TNod::WriteWebActor itself: the node has no drawing of its own, the actor shows its value.
    bool byDefault = false;
};
