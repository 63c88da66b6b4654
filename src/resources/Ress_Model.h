#pragma once

// Resource models: saved copies of configured resources (with or without the resources below them) from which
// new resources are made later. The model folder "RModel" (TNodFolderRessModel, property 22 of the system node)
// holds the models (TNodRessModel "RM1", "RM2" ...): each keeps its legend as its value and the QOD records of
// the copy in its child "Data". In a copy, links that pointed inside the resource are made relative, so that
// every resource made from the model links to its own nodes; links that pointed outside are emptied or kept as
// the dialog says. A model is a template only: changing or deleting it never touches the resources made from it.
//
// Models travel as QK2 containers enciphered with the configuration key (the settings' "ConfigKey"). A models
// file is checked whole before anything is made: a file that does not unpack, or whose records do not all
// read, is refused with a message and imports nothing.
//
// Pages write only from a POST of their own form, by a user who may write the model folder (and who may read
// the resource a model is taken from). The folder owns its models; a model owns its data; neither ever owns
// a resource.

#include "tree/Nod.h"
#include "tree/Nod_Variable.h"

#include <cstdint>
#include <string>
#include <string_view>

class TBuffer;
class TNodClassRegistry;

// What happens to a link of the copy that points outside it.
enum class TModelExternalLinks : std::uint8_t {
    Empty, // every outside link is emptied
    KeepAbsolute, // an outside link written as an absolute path is kept; a relative one is emptied
    KeepAll, // every outside link is kept as it was
};

enum class TModelDescent : std::uint8_t {
    Without, // the resource alone (its records before the first resource below it)
    With, // the resource and every resource below it
};

// Why a models file was refused; Ok when its models were made.
enum class TModelImportStatus : std::uint8_t {
    Ok = 0,
    NoFile, // nothing uploaded, or an empty file
    NotUnpacked, // not a whole container of this program, or not enciphered with this key
    Damaged, // the container unpacks but its records do not all read
    NoModel, // the records hold no model
    NoRoom, // no free model name (nothing made)
};

// Sub-pages of the model folder and of a model.
namespace TModelPage {
inline constexpr std::int32_t Edit = 0; // a model's legend form
inline constexpr std::int32_t EditPost = 1; // ... and its post
inline constexpr std::int32_t Export = 2; // a model's file
inline constexpr std::int32_t Dialog = 1; // the folder's "take a model" dialog
inline constexpr std::int32_t DialogPost = 2; // ... and its post
inline constexpr std::int32_t Upload = 3; // the folder's import form
inline constexpr std::int32_t Import = 4; // ... and its post
inline constexpr std::int32_t ExportAll = 5; // the folder's file of every model
} // namespace TModelPage

class TNodRessModel : public TNodVarString {
public:
    DORVAN_NOD_CLASS_PROPS(TNodRessModel);
    static constexpr std::int32_t kClassCode = 611;
    static constexpr std::int32_t kIcon = 1616181;
    static constexpr std::int32_t kPropData = 1;
    static constexpr std::size_t kLegendMax = 63;

    std::size_t MaxLength() const override { return kLegendMax; }
    std::string GetCaption() const override;
    void WriteHTMLPage(THTMLPage& html) override;
    // The QOD records of the copy; nil only before the model is created.
    TNodVarBLOB* Data();
};

class TNodFolderRessModel : public TNodFolder {
public:
    DORVAN_NOD_CLASS(TNodFolderRessModel);
    ~TNodFolderRessModel() override;
    void StateChanged(TNodCommand kind) override;
    void WriteHTMLPage(THTMLPage& html) override;

    // Makes a model "RM" + the first free number from a resource or a resource folder. An empty legend takes
    // the source's caption. Nil (and no model) for a missing or built-in source or when the copy fails.
    TNodRessModel* CreateModel(
        TNod* source, std::string_view legend, TModelExternalLinks externals, TModelDescent descent);
    // Imports the models of a models file as new models (existing ones are never replaced); nothing is made
    // unless the whole file reads. `made` counts the new models.
    [[nodiscard]] TModelImportStatus ImportModels(const TBuffer* file, int* made = nullptr);
    // The container bytes of a node's subtree (the folder or one model), enciphered with the configuration key.
    [[nodiscard]] static bool ExportBytes(TNod& node, std::string& bytes);

private:
    TNodRessModel* NewModel();
    // The source named by a page's "NOD": a resource or a resource folder inside the resource folder.
    static TNod* SourceOf(const THTMLPage& html);
    void WriteDialogPage(THTMLPage& html, TNod* source);
    void WriteUploadPage(THTMLPage& html);
    void WriteClosingPage(THTMLPage& html, TNod* reloaded, std::string_view note);
};

// The text a page shows for an import's status (empty for Ok).
std::string ModelImportStatusText(TModelImportStatus status);

// Makes a resource from a model under `target` (the resource folder when nil; it must lie inside the resource
// folder), named by the resource folder's next free name. Nil when the model's data do not give a resource
// or a resource folder.
TNod* RessModelInstantiate(TNodFolderRessModel* folder, TNodRessModel* model, TNod* target);

// The model folder of the running tree, nil when there is none.
TNodFolderRessModel* ResourceModelFolder();

void RegisterRessModelClasses(TNodClassRegistry& registry);
