/*
 * Builds the launcher window's controls from fixed geometry, tags and visibility, and loads their
 * pictures from the launcher's named raw-data PNG resources. Place creates each control on the
 * form, stores its tag as a Qt property and appends it to FormControls::list, so the order of
 * creation in CreateFormControls sets both the list and the stacking. PlaceLabel adds the font,
 * colour and alignment, and PlaceButton adds sizing and enabling. WindowPicture raises
 * std::runtime_error for any picture that is missing or does not decode, which stops building
 * partway. ControlTag reads the property back, and LanguageButton uses it to find a button by
 * language base.
 */
#include "window/form_description.h"

#include <QVariant>
#include <stdexcept>

#include "window/languages.h"

namespace brightmoor::window {
namespace {

// This is the dynamic property name under which Place stores each tag, and ControlTag reads the
// same name.
const char* const kTagProperty = "Tag";

QImage WindowPicture(const platform::ResourceBundle& resources, const std::string& name) {
    const std::vector<std::uint8_t>* data = resources.Find(platform::ResourceKey::RawData(name));
    QImage image;
    // An absent resource and bytes that do not decode as PNG give the same error.
    if (!data || !image.loadFromData(data->data(), static_cast<int>(data->size()), "PNG"))
        throw std::runtime_error("The window picture " + name + " is missing or damaged.");
    return image;
}

template <typename Control>
Control* Place(FormControls& form, QWidget* parent, int left, int top, int width, int height, int tag,
               bool visible) {
    auto* control = new Control(parent);
    control->setGeometry(left, top, width, height);
    control->setProperty(kTagProperty, tag);
    if (!visible)
        control->hide();
    // Appending here rather than in the callers keeps list in creation order for every kind of
    // control.
    form.list.push_back(control);
    return control;
}

TStatusLabel* PlaceLabel(FormControls& form, QWidget* parent, int left, int top, int width, int height,
                         bool visible, const QFont& font, QColor colour, Qt::Alignment alignment) {
    // Every label is tagged 1, both as the widget property and through the label's own SetTag.
    auto* label = Place<TStatusLabel>(form, parent, left, top, width, height, 1, visible);
    label->SetTag(1);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    // Vertical centring is always added to the horizontal alignment the caller passes.
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

skin::TImgBtn* PlaceButton(FormControls& form, QWidget* parent, int left, int top, int width, int height,
                           int tag, bool visible, bool enabled) {
    auto* button = Place<skin::TImgBtn>(form, parent, left, top, width, height, tag, visible);
    button->SetAutoSize(true);
    button->SetEnabled(enabled);
    return button;
}

void SetWindowButtonPictures(skin::TImgBtn* button, const platform::ResourceBundle& resources,
                             const std::string& prefix) {
    // Each button takes four pictures named prefix plus a suffix, such as CLOSE_PICTURE,
    // CLOSE_OVER, CLOSE_DOWN and CLOSE_UP. A missing one throws before the remaining ones are set.
    button->SetPicture(WindowPicture(resources, prefix + "_PICTURE"));
    button->SetOverPict(WindowPicture(resources, prefix + "_OVER"));
    button->SetDownPict(WindowPicture(resources, prefix + "_DOWN"));
    button->SetUpPict(WindowPicture(resources, prefix + "_UP"));
}

QFont LabelFont(const char* family, int pixelHeight) {
    // The size is set in pixels rather than points, so it does not follow the screen's DPI.
    QFont font{QString::fromLatin1(family)};
    font.setPixelSize(pixelHeight);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

}  // namespace

int ControlTag(const QWidget* control) {
    return control->property(kTagProperty).toInt();
}

skin::TImgBtn* FormControls::LanguageButton(int base) const {
    // The scan runs in languageButtons order, and the first button whose tag equals base wins.
    for (skin::TImgBtn* button : languageButtons)
        if (ControlTag(button) == base)
            return button;
    return nullptr;
}

FormControls CreateFormControls(QWidget* form, const platform::ResourceBundle& resources) {
    FormControls c;
    const QColor statusColour(66, 72, 82);
    const QColor captionColour(204, 195, 168);
    const QFont statusFont = LabelFont("Inter Medium", 11);
    const QFont captionFont = LabelFont("Cambria", 15);

    // The background is created first, so it lies under every later control.
    c.background = Place<skin::ImageControl>(c, form, 0, 0, kFormWidth, kFormHeight, 0, true);
    c.background->SetAutoSize(true);

    c.file_progress = Place<skin::TALProgressBar>(c, form, 1186, 46, 661, 18, 1, false);
    c.file_progress->SetMax(100);
    c.file_progress->SetPeakX(-1);
    c.file_progress->SetBackground(WindowPicture(resources, "FILE_PROGRESS_BACKGROUND"));
    c.file_progress->SetBar(WindowPicture(resources, "FILE_PROGRESS_BAR"));
    c.file_progress->SetPeak(WindowPicture(resources, "FILE_PROGRESS_PEAK"));

    c.CloseBtn = PlaceButton(c, form, 1140, 0, 30, 30, 0, true, true);
    SetWindowButtonPictures(c.CloseBtn, resources, "CLOSE");

    c.total_progress = Place<skin::TALProgressBar>(c, form, 264, 653, 642, 4, 1, true);
    c.total_progress->SetMax(100);
    c.total_progress->SetBackground(WindowPicture(resources, "TOTAL_PROGRESS_BACKGROUND"));
    c.total_progress->SetBar(WindowPicture(resources, "TOTAL_PROGRESS_BAR"));

    c.MinBtn = PlaceButton(c, form, 1110, 0, 30, 30, 0, true, true);
    SetWindowButtonPictures(c.MinBtn, resources, "MINIMISE");

    c.ForumBtn = PlaceButton(c, form, 1186, 70, 47, 33, 0, false, false);
    c.FbBtn = PlaceButton(c, form, 1186, 109, 47, 33, 0, false, false);

    c.downloadStatus = PlaceLabel(c, form, 710, 630, 196, 14, true, statusFont, statusColour, Qt::AlignRight);
    c.downloadStatus->setLayoutDirection(Qt::LeftToRight);

    // Start and full check begin disabled and get no pictures here. Their faces come from the
    // image pack for each language.
    c.StartBtn = PlaceButton(c, form, 946, 628, 186, 54, 0, true, false);
    c.StartBtn->SetInterval(30);
    c.FullCheckBtn = PlaceButton(c, form, 39, 628, 186, 54, 0, true, false);

    c.lblStatus = PlaceLabel(c, form, 264, 666, 642, 14, true, statusFont, statusColour, Qt::AlignLeft);
    // This English placeholder stays until a status text replaces it.
    c.lblStatus->setText(QStringLiteral("Loading..."));

    // The language buttons and the link buttons are hidden and disabled; the default skin draws no
    // pictures for them.
    for (const Language& language : kLanguages)
        c.languageButtons.push_back(PlaceButton(c, form, language.buttonAt.x(), language.buttonAt.y(), 19, 12,
                                                language.base, false, false));

    c.speedStatus = PlaceLabel(c, form, 264, 630, 112, 14, true, statusFont, statusColour, Qt::AlignLeft);

    c.fileProgress = PlaceLabel(c, form, 1186, 0, 120, 17, false, captionFont, captionColour, Qt::AlignLeft);
    c.fileProgress->setText(QStringLiteral("File Progress"));
    c.fileProgress->setEnabled(false);
    c.totalProgress =
        PlaceLabel(c, form, 1186, 23, 120, 17, false, captionFont, captionColour, Qt::AlignLeft);
    c.totalProgress->setText(QStringLiteral("Total Progress"));
    c.totalProgress->setEnabled(false);

    c.WebsiteBtn = PlaceButton(c, form, 1190, 345, 100, 60, 0, false, false);
    c.AccountBtn = PlaceButton(c, form, 1186, 148, 18, 18, 0, false, false);
    c.DiscordBtn = PlaceButton(c, form, 1190, 305, 100, 34, 0, false, false);

    // Panel1 is created last, so it stacks above all the others, though it starts hidden.
    c.Panel1 = Place<QFrame>(c, form, 0, 30, 1170, 580, 0, false);
    c.Panel1->setFrameShape(QFrame::NoFrame);
    return c;
}

QImage LauncherIcon(const platform::ResourceBundle& resources) {
    // ICON is looked up like the other pictures, so a missing or undecodable icon throws
    // std::runtime_error.
    return WindowPicture(resources, "ICON");
}

}  // namespace brightmoor::window
