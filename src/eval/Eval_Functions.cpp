// The table of built-in functions, the lookup by name, the executor, the argument readers, the help tree
// and the communication line context.
//
// The executor dispatches every number of the table. The groups that act on the tree and the system's
// services and on the script's objects (Blob, Table, Set, WEB, Object, Ressource, Event, QOD, File,
// Historical, SQL, Session) are not built yet: their functions are found by name like the others and
// answer the error item until they are.

#include "eval/Eval_Functions.h"

#include "eval/Func_Call.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Intl.h"
#include "kernel/K2ToolStr.h"
#include "tree/Nod.h"
#include "tree/Nod_Property.h"
#include "tree/Nod_Variable.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// Group captions: store texts, one number per group.
namespace TFunctionGroup {
inline constexpr int OnEvent = 2410000;
inline constexpr int Conversion = 2410016;
inline constexpr int Digital = 2410048;
inline constexpr int Analogic = 2410080;
inline constexpr int String = 2410112;
inline constexpr int Blob = 2410144;
inline constexpr int Table = 2410160;
inline constexpr int WEB = 2410176;
inline constexpr int Trigonometry = 2410192;
inline constexpr int Logarithmic = 2410240;
inline constexpr int Date = 2410288;
inline constexpr int Object = 2410304;
inline constexpr int Set = 2410320;
inline constexpr int Ressource = 2410336;
inline constexpr int Event = 2410352;
inline constexpr int QOD = 2410384;
inline constexpr int File = 2410400;
inline constexpr int Historical = 2410416;
inline constexpr int SQL = 2410448;
inline constexpr int Session = 2410464;
inline constexpr int Communication = 2410480;
inline constexpr int Others = 2410512;
} // namespace TFunctionGroup

struct TFunctionDef {
    std::string_view name; // at most 23 characters
    std::uint8_t context;
    int group; // store text of the group caption
    std::string_view signature; // at most 127 characters, as users see it
};

// Function N is entry N - 1.
constexpr std::array<TFunctionDef, kEvalFunctionCount> kFunctions = { {
    { "OnInit", 2, TFunctionGroup::OnEvent, "" }, // 1
    { "OnDrawBack", 3, TFunctionGroup::OnEvent, "" }, // 2
    { "OnDrawActor", 3, TFunctionGroup::OnEvent, "" }, // 3
    { "OnRefreshActor", 3, TFunctionGroup::OnEvent, "" }, // 4
    { "OnSubmit", 3, TFunctionGroup::OnEvent, "" }, // 5
    { "OnClick", 3, TFunctionGroup::OnEvent, "" }, // 6
    { "Boolean", 2, TFunctionGroup::Conversion, "Value" }, // 7
    { "Small", 2, TFunctionGroup::Conversion, "Value" }, // 8
    { "Short", 2, TFunctionGroup::Conversion, "Value" }, // 9
    { "Long", 2, TFunctionGroup::Conversion, "Value" }, // 10
    { "Single", 2, TFunctionGroup::Conversion, "Value" }, // 11
    { "Double", 2, TFunctionGroup::Conversion, "Value" }, // 12
    { "String", 2, TFunctionGroup::Conversion, "Value" }, // 13
    { "Not", 2, TFunctionGroup::Digital, "Value" }, // 14
    { "BitTest", 2, TFunctionGroup::Digital, "Integer;NoBit" }, // 15
    { "BitSet", 2, TFunctionGroup::Digital, "Integer;NoBit" }, // 16
    { "BitClear", 2, TFunctionGroup::Digital, "Integer;NoBit" }, // 17
    { "BitCpl", 2, TFunctionGroup::Digital, "Integer;NoBit" }, // 18
    { "BitShiftL", 2, TFunctionGroup::Digital, "Integer;NbBit" }, // 19
    { "BitShiftR", 2, TFunctionGroup::Digital, "Integer;NbBit" }, // 20
    { "BAnd", 2, TFunctionGroup::Digital, "Integer1;Integer2~~IntegerX" }, // 21
    { "BOr", 2, TFunctionGroup::Digital, "Integer1;Integer2~~IntegerX" }, // 22
    { "BXOr", 2, TFunctionGroup::Digital, "Integer1;Integer2~~IntegerX" }, // 23
    { "Min", 2, TFunctionGroup::Analogic, "Value1;Value2~~ValueX" }, // 24
    { "Max", 2, TFunctionGroup::Analogic, "Value1;Value2~~ValueX" }, // 25
    { "Odd", 2, TFunctionGroup::Analogic, "Value" }, // 26
    { "Exp", 2, TFunctionGroup::Analogic, "Value[;Exponent]" }, // 27
    { "SquareRoot", 2, TFunctionGroup::Analogic, "Value" }, // 28
    { "Absolute", 2, TFunctionGroup::Analogic, "Value" }, // 29
    { "Round", 2, TFunctionGroup::Analogic, "Value" }, // 30
    { "RoundHalfUp", 2, TFunctionGroup::Analogic, "Value[;Decimal]" }, // 31
    { "StrLower", 2, TFunctionGroup::String, "String" }, // 32
    { "StrUpper", 2, TFunctionGroup::String, "String" }, // 33
    { "StrFind", 2, TFunctionGroup::String, "SubString;String" }, // 34
    { "StrPos", 2, TFunctionGroup::String, "SubString\";String" }, // 35
    { "StrCopy", 2, TFunctionGroup::String, "String;StartIndex[;NbChar]" }, // 36
    { "StrField", 2, TFunctionGroup::String, "String;FieldIndex[;SepChar]" }, // 37
    { "StrFieldCount", 2, TFunctionGroup::String, "String[;SepChar]" }, // 38
    { "StrRec", 2, TFunctionGroup::String, "Field1;Field2~~FieldX" }, // 39
    { "StrLength", 2, TFunctionGroup::String, "String" }, // 40
    { "StrDecimal", 2, TFunctionGroup::String, "Value[;NbDecimal]" }, // 41
    { "StrDigit", 2, TFunctionGroup::String, "Value[;NbDigit]" }, // 42
    { "StrVisible", 2, TFunctionGroup::String, "String" }, // 43
    { "StrLabel", 2, TFunctionGroup::String, "String" }, // 44
    { "StrPatchChar", 2, TFunctionGroup::String, "String;Char;CharPatch" }, // 45
    { "StrDeleteChar", 2, TFunctionGroup::String, "String\"[;Left[;Body[;Right[;Char]]]]" }, // 46
    { "StrHexaFromValue", 2, TFunctionGroup::String, "Value;DataType" }, // 47
    { "StrHexaToValue", 2, TFunctionGroup::String, "String;DataType" }, // 48
    { "Char", 2, TFunctionGroup::String, "NumChar" }, // 49
    { "CharNum", 2, TFunctionGroup::String, "Char" }, // 50
    { "Intl", 2, TFunctionGroup::String, "\"Fra|Eng|Deu|Ita|Span|Pol\"" }, // 51
    { "BLOB", 1, TFunctionGroup::Blob, "\"Object\"" }, // 52
    { "BLOBLoad", 1, TFunctionGroup::Blob, "\"ObjectSrc\"" }, // 53
    { "BLOBSave", 1, TFunctionGroup::Blob, "\"ObjectDest\"" }, // 54
    { "BLOBClear", 1, TFunctionGroup::Blob, "" }, // 55
    { "BLOBCompact", 1, TFunctionGroup::Blob, "" }, // 56
    { "BLOBSize", 1, TFunctionGroup::Blob, "[NewSize]" }, // 57
    { "BLOBSwap", 1, TFunctionGroup::Blob, "\"ObjectSwap\"" }, // 58
    { "BLOBWrite", 1, TFunctionGroup::Blob, "StrValue[;Position[;Len]]" }, // 59
    { "BLOBWriteFromBlob", 1, TFunctionGroup::Blob, "\"BlobSrc\"[;Position[;Len]]" }, // 60
    { "BLOBInsert", 1, TFunctionGroup::Blob, "StrValue[;Position[;Len]]" }, // 61
    { "BLOBInsertFromBlob", 1, TFunctionGroup::Blob, "\"BlobSrc\"[;Position[;Len]]" }, // 62
    { "BLOBRead", 1, TFunctionGroup::Blob, "[Position[;Len]]" }, // 63
    { "BLOBReadToBlob", 1, TFunctionGroup::Blob, "\"BlobDest\"[;Position[;Len]]" }, // 64
    { "BLOBReadField", 1, TFunctionGroup::Blob, "Index[;SepChar]" }, // 65
    { "BLOBReadFieldToBlob", 1, TFunctionGroup::Blob, "\"BlobDest\";Index[;SepChar]" }, // 66
    { "BLOBExtract", 1, TFunctionGroup::Blob, "StartPosition[;Len]" }, // 67
    { "BLOBFind", 1, TFunctionGroup::Blob, "StrValue[;StartPosition[;CaseSensitif]]" }, // 68
    { "BLOBFill", 1, TFunctionGroup::Blob, "StrFill[;Count[;StartPosition]]" }, // 69
    { "BLOBCRC", 1, TFunctionGroup::Blob, "[CRC]" }, // 70
    { "BLOBAddCRC", 1, TFunctionGroup::Blob, "[CRC]" }, // 71
    { "BLOBTestCRC", 1, TFunctionGroup::Blob, "[CRC]" }, // 72
    { "TABLE", 1, TFunctionGroup::Table, "\"Object\"" }, // 73
    { "TABLEDim", 1, TFunctionGroup::Table, "XCount;YCount" }, // 74
    { "TABLEClear", 1, TFunctionGroup::Table, "" }, // 75
    { "TABLESize", 1, TFunctionGroup::Table, "" }, // 76
    { "CELLValid", 1, TFunctionGroup::Table, "X;Y" }, // 77
    { "CELLClear", 1, TFunctionGroup::Table, "X1;Y1[;X2[;Y2]]" }, // 78
    { "CELLFill", 1, TFunctionGroup::Table, "X1;Y1;X2;Y2;Value" }, // 79
    { "CELLRead", 1, TFunctionGroup::Table, "X;Y[;Formula]" }, // 80
    { "CELLWrite", 1, TFunctionGroup::Table, "X;Y;Value" }, // 81
    { "WEBFileCreate", 1, TFunctionGroup::WEB, "\"ObjectDir\";\"FileName\"[;GMTExpires]" }, // 82
    { "WEBFolderCreate", 1, TFunctionGroup::WEB, "\"ObjectDir\";\"FolderName\"" }, // 83
    { "WEBFileFolderExists", 1, TFunctionGroup::WEB, "\"ObjectDir\";\"FileFolderName\"" }, // 84
    { "WEBFileFolderFind", 1, TFunctionGroup::WEB, "\"ObjectDir\";\"FileFolderName\"" }, // 85
    { "WEBFileFolderDelete", 1, TFunctionGroup::WEB, "\"ObjectDir\";\"FileFolderName\"" }, // 86
    { "WEBFileFolderRename", 1, TFunctionGroup::WEB, "\"ObjectDir\";\"OldName\";\"NewName\"" }, // 87
    { "RadFromDeg", 2, TFunctionGroup::Trigonometry, "Value" }, // 88
    { "RadToDeg", 2, TFunctionGroup::Trigonometry, "Value" }, // 89
    { "RadFromGrad", 2, TFunctionGroup::Trigonometry, "Value" }, // 90
    { "RadToGrad", 2, TFunctionGroup::Trigonometry, "Value" }, // 91
    { "Sin", 2, TFunctionGroup::Trigonometry, "Value" }, // 92
    { "Cos", 2, TFunctionGroup::Trigonometry, "Value" }, // 93
    { "Tan", 2, TFunctionGroup::Trigonometry, "Value" }, // 94
    { "ArcSin", 2, TFunctionGroup::Trigonometry, "Value" }, // 95
    { "ArcCos", 2, TFunctionGroup::Trigonometry, "Value" }, // 96
    { "ArcTan", 2, TFunctionGroup::Trigonometry, "Value" }, // 97
    { "HSin", 2, TFunctionGroup::Trigonometry, "Value" }, // 98
    { "HCos", 2, TFunctionGroup::Trigonometry, "Value" }, // 99
    { "HTan", 2, TFunctionGroup::Trigonometry, "Value" }, // 100
    { "HArcSin", 2, TFunctionGroup::Trigonometry, "Value" }, // 101
    { "HArcCos", 2, TFunctionGroup::Trigonometry, "Value" }, // 102
    { "HArcTan", 2, TFunctionGroup::Trigonometry, "Value" }, // 103
    { "CoTan", 2, TFunctionGroup::Trigonometry, "Value" }, // 104
    { "Hypot", 2, TFunctionGroup::Trigonometry, "ValueX;ValueY" }, // 105
    { "Log", 2, TFunctionGroup::Logarithmic, "Value[;Base]" }, // 106
    { "Log2", 2, TFunctionGroup::Logarithmic, "Value" }, // 107
    { "Log10", 2, TFunctionGroup::Logarithmic, "Value" }, // 108
    { "Year", 2, TFunctionGroup::Date, "QorTime" }, // 109
    { "Month", 2, TFunctionGroup::Date, "QorTime" }, // 110
    { "Day", 2, TFunctionGroup::Date, "QorTime" }, // 111
    { "Hour", 2, TFunctionGroup::Date, "QorTime" }, // 112
    { "Minute", 2, TFunctionGroup::Date, "QorTime" }, // 113
    { "Second", 2, TFunctionGroup::Date, "QorTime" }, // 114
    { "DayOfYear", 2, TFunctionGroup::Date, "QorTime" }, // 115
    { "DayOfWeek", 2, TFunctionGroup::Date, "QorTime" }, // 116
    { "WeekOfYear", 2, TFunctionGroup::Date, "QorTime" }, // 117
    { "MonthDayCount", 2, TFunctionGroup::Date, "QorTime" }, // 118
    { "Date", 2, TFunctionGroup::Date, "QorTime[;Short]" }, // 119
    { "Time", 2, TFunctionGroup::Date, "QorTime" }, // 120
    { "DateTime", 2, TFunctionGroup::Date, "QorTime" }, // 121
    { "Clock", 2, TFunctionGroup::Date, "" }, // 122
    { "ClockGMT", 2, TFunctionGroup::Date, "" }, // 123
    { "ClockSet", 1, TFunctionGroup::Date, "QorTime[;DeltaSec]" }, // 124
    { "ClockGMTSet", 1, TFunctionGroup::Date, "QorTime[;DeltaSec]" }, // 125
    { "GMTToLocal", 2, TFunctionGroup::Date, "QorTime" }, // 126
    { "LocalToGMT", 2, TFunctionGroup::Date, "QorTime" }, // 127
    { "QorTimeToYMDHMS", 2, TFunctionGroup::Date, "QorTime" }, // 128
    { "QorTimeOfYMDHMS", 2, TFunctionGroup::Date, "\"YMDHMS\"" }, // 129
    { "QorTimeOfDate", 2, TFunctionGroup::Date, "\"DD/MM/YYYY\"" }, // 130
    { "QorTimeOfTime", 2, TFunctionGroup::Date, "\"HH:MM:SS\"" }, // 131
    { "QorTimeOfDateTime", 2, TFunctionGroup::Date, "\"DD/MM/YYYY HH:MM:SS\"" }, // 132
    { "Self", 2, TFunctionGroup::Object, "" }, // 133
    { "ParentLabel", 2, TFunctionGroup::Object, "\"Object\"" }, // 134
    { "ParentPath", 2, TFunctionGroup::Object, "\"Object\"" }, // 135
    { "ObjectLabel", 2, TFunctionGroup::Object, "\"Object\"" }, // 136
    { "ObjectPath", 2, TFunctionGroup::Object, "\"Object\"" }, // 137
    { "ObjectURL", 2, TFunctionGroup::Object, "\"Object\"" }, // 138
    { "ObjectCaption", 2, TFunctionGroup::Object, "\"Object\"" }, // 139
    { "ObjectExist", 2, TFunctionGroup::Object, "\"Object\"" }, // 140
    { "ObjectClass", 2, TFunctionGroup::Object, "\"Object\"" }, // 141
    { "ObjectChange", 1, TFunctionGroup::Object, "\"Object\"" }, // 142
    { "ChildCreate", 1, TFunctionGroup::Object, "\"Object\";\"Label\";Class" }, // 143
    { "ChildCount", 1, TFunctionGroup::Object, "\"Object\";Class" }, // 144
    { "ChildLabel", 2, TFunctionGroup::Object, "\"Object\";Index" }, // 145
    { "ChildPath", 2, TFunctionGroup::Object, "\"Object\";Index" }, // 146
    { "ChildLabelList", 1, TFunctionGroup::Object, "\"Object\";Class;\"BlobDest\"" }, // 147
    { "ChildPathList", 1, TFunctionGroup::Object, "\"Object\";Class;\"BlobDest\"" }, // 148
    { "DescendantPathList", 1, TFunctionGroup::Object, "\"Object\";Class;\"BlobDest\"" }, // 149
    { "DescendantSetGroupe", 1, TFunctionGroup::Object, "\"Object\";NumGroupe;Value" }, // 150
    { "ObjectSetGroupe", 1, TFunctionGroup::Object, "\"Object\";NumGroupe;Value" }, // 151
    { "ObjectGetGroupe", 1, TFunctionGroup::Object, "\"Object\";NumGroupe" }, // 152
    { "Value", 2, TFunctionGroup::Object, "\"Object\"" }, // 153
    { "SETScanInit", 1, TFunctionGroup::Set, "\"ObjectSet\"" }, // 154
    { "SETScanNext", 1, TFunctionGroup::Set, "" }, // 155
    { "SETClear", 1, TFunctionGroup::Set, "" }, // 156
    { "SETAddObject", 1, TFunctionGroup::Set, "\"Object\"" }, // 157
    { "SETSubObject", 1, TFunctionGroup::Set, "\"Object\"" }, // 158
    { "SETExistsObject", 1, TFunctionGroup::Set, "\"Object\"" }, // 159
    { "SETCountObject", 1, TFunctionGroup::Set, "" }, // 160
    { "RessStatus", 2, TFunctionGroup::Ressource, "\"Object\"" }, // 161
    { "EventNew", 1, TFunctionGroup::Event, "\"Status\"[;Broadcast[;\"Kind\"]]" }, // 162
    { "EventYoung", 1, TFunctionGroup::Event, "[\"ObjectOwner\"]" }, // 163
    { "EventPrev", 1, TFunctionGroup::Event, "EventID[;\"ObjectOwner\"]" }, // 164
    { "EventNext", 1, TFunctionGroup::Event, "EventID[;\"ObjectOwner\"]" }, // 165
    { "EventOld", 1, TFunctionGroup::Event, "[\"ObjectOwner\"]" }, // 166
    { "EventExport", 1, TFunctionGroup::Event, "EventID[;\"Format\"]" }, // 167
    { "EventDateRec", 1, TFunctionGroup::Event, "EventID" }, // 168
    { "EventDateOrg", 1, TFunctionGroup::Event, "EventID" }, // 169
    { "EventURL", 1, TFunctionGroup::Event, "EventID" }, // 170
    { "EventSite", 1, TFunctionGroup::Event, "EventID" }, // 171
    { "EventCaption", 1, TFunctionGroup::Event, "EventID" }, // 172
    { "EventState", 1, TFunctionGroup::Event, "EventID" }, // 173
    { "EventKind", 1, TFunctionGroup::Event, "EventID" }, // 174
    { "EventBroadcast", 1, TFunctionGroup::Event, "EventID" }, // 175
    { "EventKill", 1, TFunctionGroup::Event, "EventID" }, // 176
    { "EventExists", 1, TFunctionGroup::Event, "EventID" }, // 177
    { "EventAddJointFile", 1, TFunctionGroup::Event, "EventID;\"FileName\"[;\"Object\"]" }, // 178
    { "EventKillJointFile", 1, TFunctionGroup::Event, "EventID" }, // 179
    { "QODRename", 1, TFunctionGroup::QOD, "\"ObjectSrc\";\"NewName\"" }, // 180
    { "QODExist", 1, TFunctionGroup::QOD, "\"ObjectSrc\"" }, // 181
    { "QODDelete", 1, TFunctionGroup::QOD, "\"ObjectSrc\"" }, // 182
    { "QODDuplicate", 1, TFunctionGroup::QOD, "\"ObjectSrc\";\"NewName\"" }, // 183
    { "QODPublic", 1, TFunctionGroup::QOD, "\"ObjectSrc\";#True|#False[;#True]" }, // 184
    { "QODCopyToBLOB", 1, TFunctionGroup::QOD, "\"ObjectSrc\";\"BlobDest\"" }, // 185
    { "QODCopyValueToBLOB", 1, TFunctionGroup::QOD, "\"ObjectSrc\";\"BlobDest\"" }, // 186
    { "QODPasteFromBLOB", 1, TFunctionGroup::QOD, "\"BlobSrc\";\"ObjectDest\"" }, // 187
    { "QODAppendFromBLOB", 1, TFunctionGroup::QOD, "\"BlobSrc\";\"ObjectDest\"[;\"Name\"]" }, // 188
    { "QODCopyToFile", 1, TFunctionGroup::QOD, "\"ObjectSrc\";\"FileNameDest\"" }, // 189
    { "QODCopyValueToFile", 1, TFunctionGroup::QOD, "\"ObjectSrc\";\"FileNameDest\"" }, // 190
    { "QODPasteFromFile", 1, TFunctionGroup::QOD, "\"FileNameSrc\";\"ObjectDest\"" }, // 191
    { "QODAppendFromFile", 1, TFunctionGroup::QOD, "\"FileNameSrc\";\"ObjectDest\"[;\"Name\"]" }, // 192
    { "WinExecute", 1, TFunctionGroup::File, "\"ExeName\";Arguments" }, // 193
    { "FileExist", 2, TFunctionGroup::File, "\"FileName\"" }, // 194
    { "FileDate", 2, TFunctionGroup::File, "\"FileName\"" }, // 195
    { "FileSize", 2, TFunctionGroup::File, "\"FileName\"" }, // 196
    { "FileCopy", 1, TFunctionGroup::File, "\"FileNameSrc\";\"FileNameDest\"" }, // 197
    { "FileAppend", 1, TFunctionGroup::File, "\"FileNameSrc\";\"FileNameDest\"" }, // 198
    { "FileClear", 1, TFunctionGroup::File, "\"FileName\"" }, // 199
    { "FileDelete", 1, TFunctionGroup::File, "\"FileName\"" }, // 200
    { "FileRename", 1, TFunctionGroup::File, "\"FileNameOld\";\"FileNameNew\"" }, // 201
    { "FileWrite", 1, TFunctionGroup::File, "\"FileNameDest\";\"StringValue\"" }, // 202
    { "FileToObject", 1, TFunctionGroup::File, "\"FileNameSrc\";\"ObjectDest\"[;Append[;Start[;Size]]]" }, // 203
    { "FileFromObject", 1, TFunctionGroup::File, "\"ObjectSrc\";\"FileNameDest\"[;Append]" }, // 204
    { "DirectoryGet", 2, TFunctionGroup::File, "" }, // 205
    { "DirectorySet", 1, TFunctionGroup::File, "\"DirectoryPath\"" }, // 206
    { "TraceFnctExportBlob", 2, TFunctionGroup::Historical,
        "\"TraceFnct\"[;QorTimeStart[;QorTimeEnd[;YMDHMS]]]" }, // 207
    { "TraceBoolean", 2, TFunctionGroup::Historical, "\"TraceName\";Value[;QorTime])" }, // 208
    { "TraceReal", 2, TFunctionGroup::Historical, "\"TraceName\";Value[;QorTime])" }, // 209
    { "TraceString", 2, TFunctionGroup::Historical, "\"TraceName\";Value[;QorTime])" }, // 210
    { "TraceFirstDate", 2, TFunctionGroup::Historical, "\"TraceName\"" }, // 211
    { "TraceNextDate", 2, TFunctionGroup::Historical, "\"TraceName\";QorTime" }, // 212
    { "TraceLastDate", 2, TFunctionGroup::Historical, "\"TraceName\"" }, // 213
    { "TraceDate", 2, TFunctionGroup::Historical, "\"TraceName\";QorTime" }, // 214
    { "TraceValue", 2, TFunctionGroup::Historical, "\"TraceName\";QorTime" }, // 215
    { "TraceValueChange", 2, TFunctionGroup::Historical, "\"TraceName\";QorTime;Value" }, // 216
    { "TraceExport", 2, TFunctionGroup::Historical,
        "\"TraceNameSrc\";\"FileNameDest\"[;QorTimeStart[;QorTimeEnd[;Info[;Append[;EndChar]]]]]" }, // 217
    { "TraceFullExport", 2, TFunctionGroup::Historical,
        "\"TraceNameSrc\";FileNameDest[;QorTimeStart[;QorTimeEnd[;Info[;Append[;EndChar]]]]]" }, // 218
    { "TraceBooleanImport", 2, TFunctionGroup::Historical, "\"FileNameSrc\";\"TraceNameDest\"[;EndChar]" }, // 219
    { "TraceRealImport", 2, TFunctionGroup::Historical, "\"FileNameSrc\";\"TraceNameDest\"[;EndChar]" }, // 220
    { "TraceStringImport", 2, TFunctionGroup::Historical, "\"FileNameSrc\";\"TraceNameDest\"[;EndChar]" }, // 221
    { "TraceAppend", 2, TFunctionGroup::Historical,
        "\"TraceNameSrc\";\"TraceNameDest\"[;QorTimeStart[;QorTimeEnd]]" }, // 222
    { "TracePurge", 2, TFunctionGroup::Historical, "\"TraceNameSrc\"[;QorTimeStart[;QorTimeEnd]]" }, // 223
    { "TraceGetInfo", 2, TFunctionGroup::Historical, "\"TraceName\";[QorTimeStart[;QorTimeEnd]]" }, // 224
    { "TraceFileName", 2, TFunctionGroup::Historical, "\"TraceName\"" }, // 225
    { "SQLSelect", 1, TFunctionGroup::SQL, "SQLScript[;TimeOut]" }, // 226
    { "SQLSelectToTABLE", 1, TFunctionGroup::SQL, "SQLScript[;TimeOut]" }, // 227
    { "SQLSelectBLOBToStr", 1, TFunctionGroup::SQL, "[TimeOut]" }, // 228
    { "SQLSelectBLOBToTABLE", 1, TFunctionGroup::SQL, "[TimeOut]" }, // 229
    { "SQLExec", 1, TFunctionGroup::SQL, "SQLScript[;TimeOut]" }, // 230
    { "SQLExecBLOB", 1, TFunctionGroup::SQL, "[TimeOut]" }, // 231
    { "SQLError", 2, TFunctionGroup::SQL, "" }, // 232
    { "SessStop", 3, TFunctionGroup::Session, "" }, // 233
    { "SessStartDate", 3, TFunctionGroup::Session, "" }, // 234
    { "SessUserPath", 3, TFunctionGroup::Session, "" }, // 235
    { "SessVarExiste", 3, TFunctionGroup::Session, "\"Label\"" }, // 236
    { "SessVarWrite", 3, TFunctionGroup::Session, "\"Label\";\"Value\"" }, // 237
    { "SessVarRead", 3, TFunctionGroup::Session, "\"Label\"[;\"DefValue\"]" }, // 238
    { "SessVarClear", 3, TFunctionGroup::Session, "[\"Label\"]" }, // 239
    { "Connected", 4, TFunctionGroup::Communication, "" }, // 240
    { "Disconnect", 4, TFunctionGroup::Communication, "" }, // 241
    { "RxSize", 4, TFunctionGroup::Communication, "" }, // 242
    { "RxFree", 4, TFunctionGroup::Communication, "" }, // 243
    { "RxClear", 4, TFunctionGroup::Communication, "" }, // 244
    { "RxChar", 4, TFunctionGroup::Communication, "" }, // 245
    { "RxString", 4, TFunctionGroup::Communication, "" }, // 246
    { "RxLine", 4, TFunctionGroup::Communication, "" }, // 247
    { "RxBLOB", 4, TFunctionGroup::Communication, "" }, // 248
    { "TxSize", 4, TFunctionGroup::Communication, "" }, // 249
    { "TxFree", 4, TFunctionGroup::Communication, "" }, // 250
    { "TxClear", 4, TFunctionGroup::Communication, "" }, // 251
    { "TxString", 4, TFunctionGroup::Communication, "String" }, // 252
    { "TxLine", 4, TFunctionGroup::Communication, "String" }, // 253
    { "Index", 2, TFunctionGroup::Others, "Value;Arg0;Arg1~~ArgX" }, // 254
    { "Select", 2, TFunctionGroup::Others, "Index;Arg0;Arg1~~ArgX" }, // 255
} };

static_assert(kFunctions[0].name == "OnInit" && kFunctions[kEvalFunctionCount - 1].name == "Select");

const TFunctionDef* Definition(int number)
{
    return number >= 1 && number <= kEvalFunctionCount ? &kFunctions[static_cast<std::size_t>(number - 1)] : nullptr;
}

bool SameAscii(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (UpCaseChar(a[i]) != UpCaseChar(b[i])) return false;
    return true;
}

// The buffer a BLOB property or variable node holds (its own, not a copy).
struct TBlobAccess : TNodPropBLOB {
    static TBuffer* Of(TNodPropBLOB& node) { return (node.*(&TBlobAccess::m_buffer)).get(); }
};

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Lookup and call

std::uint8_t EvalFindFunction(std::string_view name, TEvalCategories categories)
{
    for (int number = 1; number <= kEvalFunctionCount; ++number) {
        const TFunctionDef& f = *Definition(number);
        if (EvalCategoryAdmits(categories, f.context) && SameAscii(f.name, name))
            return static_cast<std::uint8_t>(number);
    }
    return 0;
}

std::string_view EvalFunctionName(int number)
{
    const TFunctionDef* f = Definition(number);
    return f != nullptr ? f->name : std::string_view();
}

std::uint8_t EvalFunctionContext(int number)
{
    const TFunctionDef* f = Definition(number);
    return f != nullptr ? f->context : 0;
}

std::string_view EvalFunctionSignature(int number)
{
    const TFunctionDef* f = Definition(number);
    return f != nullptr ? f->signature : std::string_view();
}

std::string EvalFunctionGroupCaption(int number)
{
    const TFunctionDef* f = Definition(number);
    return f != nullptr ? IntlText(f->group) : std::string();
}

void EvalCallFunction(std::uint8_t number, TPileEvalArg& pending, int top, TEvalItem& result, TEvalScript* script,
    TNod* context, int lowest, TMathArg* variables, std::uint8_t readLevel)
{
    result = TEvalItem::MakeError(TEvalError::General);
    TEvalCall arguments(pending, top, lowest, script, context, variables);
    arguments.readLevel = readLevel;
    TFuncCall call(arguments, result);
    (void)(FuncCallValues(number, call) || FuncCallString(number, call) || FuncCallMath(number, call)
        || FuncCallDate(number, call) || FuncCallComm(number, call));
}

bool NextArg(TEvalCall& call)
{
    while (call.position >= call.lowest && call.position >= 1) {
        const TEvalItem* item = call.pending.ItemAt(call.position--);
        if (item != nullptr && item->IsValue()) {
            call.current = *item;
            return true;
        }
    }
    call.current = TEvalItem::MakeNothing();
    return false;
}

// ---------------------------------------------------------------------------------------------------------
// Object arguments

TNod* ArgPath(const TEvalCall& call, TArgPath how)
{
    if (call.context == nullptr || !call.current.IsValue()) return nullptr;
    const std::string text = ItemToText(call.current);
    TNod* node = nullptr;
    if (how == TArgPath::AsWritten) {
        node = call.context->FindPath(text);
    } else {
        const std::string trimmed = StrTrim(text);
        node = trimmed.empty() ? nullptr : call.context->FindPath(trimmed);
    }
    return node != nullptr && call.readLevel >= node->ReadLevel() ? node : nullptr;
}

TArgObject ArgPathOrVariable(const TEvalCall& call, TArgPath how)
{
    TArgObject object;
    if (!call.current.IsValue()) return object;
    const std::string text = ItemToText(call.current);
    const std::string probe = how == TArgPath::Trimmed ? StrTrimLeft(text) : text;
    if (!probe.empty() && (probe.front() == '.' || probe.front() == ':'))
        object.node = ArgPath(call, how);
    else if (call.variables != nullptr)
        object.variable = FindMathArg(call.variables, how == TArgPath::Trimmed ? StrTrim(text) : text);
    return object;
}

TBuffer* ArgBlobBuffer(const TEvalCall& call)
{
    const TArgObject object = ArgPathOrVariable(call);
    if (object.node != nullptr) {
        if (auto* variable = object.node->As<TNodVarBLOB>()) return variable->Buffer();
        if (auto* property = object.node->As<TNodPropBLOB>()) return TBlobAccess::Of(*property);
        return nullptr;
    }
    if (auto* variable = dynamic_cast<TMathArgBLOB*>(object.variable)) return variable->Buffer();
    return nullptr;
}

// ---------------------------------------------------------------------------------------------------------
// The help tree

void FillFunctionTree(THTMLTree& tree, TEvalCategories categories)
{
    THTMLTreeItem* branch = nullptr;
    int branchGroup = 0;
    for (int number = 1; number <= kEvalFunctionCount; ++number) {
        const TFunctionDef& f = *Definition(number);
        if (!EvalCategoryAdmits(categories, f.context)) continue;
        if (branch == nullptr || f.group != branchGroup) {
            branch = tree.AddItem(nullptr, IntlText(f.group), {}, {}, 0, 0, false, false);
            branchGroup = f.group;
            if (branch == nullptr) return;
        }
        std::string text(f.name);
        if (!f.signature.empty()) text.append("(").append(f.signature).append(")");
        // The leaf's value holds the whole text: a long signature overflows the caption.
        if (tree.AddItem(branch, text, text, {}, 0, 0, false, false) == nullptr) return;
    }
    tree.SortItems(nullptr, false);
}

// ---------------------------------------------------------------------------------------------------------
// The communication line

TEvalCommContext& EvalCommContext()
{
    static TEvalCommContext context;
    return context;
}

void CommContextInit(char lineEnd, TBuffer* rxBuffer, TBuffer* txBuffer, TEvalCommContext& record)
{
    record = TEvalCommContext {};
    if (rxBuffer == nullptr || txBuffer == nullptr) return;
    record.valid = true;
    record.lineEnd = lineEnd;
    record.rxBuffer = rxBuffer;
    record.txBuffer = txBuffer;
}

void CommContextClear(TEvalCommContext& record) { record = TEvalCommContext {}; }
