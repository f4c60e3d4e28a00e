// The foreground layer's language: ApplyLanguage and the switch between the languages.

#include "engine/run/messages.h"
#include "window/languages.h"
#include "window/main_form_fg.h"

namespace brightmoor::window {
namespace {

// The faces are assigned to the pictures directly, as the description does, not through the setters:
// the shown picture changes at once and the frames are split on the button's next tick.
void LoadFaces(skin::TImgBtn* button, const skin::TPngPack& pack, int faceBase, const LocalisedFaces& faces) {
    // The disabled face is loaded first and shown at once only while the button is disabled.
    // pack.get raises std::runtime_error for an id the pack lacks, which leaves the later faces as
    // they were.
    const QImage disabled = pack.get(faceBase + faces.disabled);
    button->DisPict() = disabled;
    if (!button->Enabled())
        button->SetPicture(disabled);
    const QImage up = pack.get(faceBase + faces.up);
    button->UpPict() = up;
    // The up picture doubles as the pressed one, so pressing a localised button shows no face of
    // its own.
    button->DownPict() = up;
    if (button->Enabled())
        button->SetPicture(up);
    button->OverPict() = pack.get(faceBase + faces.over);
}

}  // namespace

// Reloads the texts of langBase_ and then relabels the status line, the captions and the localised
// button faces. `argument` refills a status message that was composed from a template.
void TMainFormFG::ApplyLanguage(const std::string& argument) {
    langStrings_ = LoadLanguage(*environment_.resources, langBase_);
    const auto entry = [this](int n) { return QString::fromStdString(engine::MessageText(langStrings_, n)); };
    const std::string face = FontFaceName(engine::MessageText(langStrings_, kFontEntry));

    // The status tag says what the label shows. 0 leaves text and fonts alone, n shows entry n,
    // and -n composes entry n with `argument`, so tag -7 fills entry 7.
    const int tag = controls_.lblStatus->Tag();
    if (tag != 0) {
        if (tag < 0)
            controls_.lblStatus->SetText(
                engine::message::ComposeMessage(engine::MessageText(langStrings_, -tag), argument));
        else
            controls_.lblStatus->setText(entry(tag));
        // Every status and caption label takes the face named in the language's font entry and
        // keeps its size.
        for (QLabel* label :
             {static_cast<QLabel*>(controls_.lblStatus), static_cast<QLabel*>(controls_.downloadStatus),
              static_cast<QLabel*>(controls_.speedStatus), static_cast<QLabel*>(controls_.totalProgress),
              static_cast<QLabel*>(controls_.fileProgress)})
            label->setFont(WithFace(label->font(), face));
    }
    controls_.fileProgress->setText(entry(kFileProgressCaption));
    controls_.totalProgress->setText(entry(kTotalProgressCaption));

    const Language* language = FindLanguage(langBase_);
    // A base without a row uses itself as face base. For base 100 the full-check faces are pack
    // images 150, 151 and 152, and the start faces are 153, 154 and 155.
    const int faceBase = language ? language->faceBase : langBase_;
    LoadFaces(controls_.FullCheckBtn, pack_, faceBase, kFullCheckFaces);
    LoadFaces(controls_.StartBtn, pack_, faceBase, kStartFaces);
}

void TMainFormFG::SwitchLanguage(int base) {
    // The requested base is recorded first, so it is kept even when the switch is put off while a
    // run is active.
    pendingLangBase_ = base;
    if (base == langBase_ || runActive_)
        return;
    std::string argument;
    const int tag = controls_.lblStatus->Tag();
    // The argument is recovered from the shown text with the old language's template, before
    // langBase_ changes.
    if (tag < 0)
        argument = engine::message::ExtractArgument(engine::MessageText(langStrings_, -tag),
                                                    controls_.lblStatus->Text());
    // ApplyLanguage reads langBase_, so it must be set before the call.
    langBase_ = base;
    ApplyLanguage(argument);
}

}  // namespace brightmoor::window
