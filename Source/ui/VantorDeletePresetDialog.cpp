/*
 * Builds a confirmation over an editor component: a darkened backdrop that fills it, and a centred
 * black card holding a title, a read-only message and Delete and Cancel buttons. Every way out
 * (Delete, Cancel, a press on the backdrop, Escape) goes through dismiss, which reports 0 or 1
 * once through onResult and then hands the dialog to the file-wide overlay slot to close. The
 * dialog listens to the editor so that it keeps matching the editor's size.
 */
#include "VantorDeletePresetDialog.h"

#include "VantorOverlaySlot.h"

using namespace VantorDialogParts;

namespace
{
    // The one slot that open, getOpen, closeIfInside and dismiss all share.
    VantorOverlaySlot<VantorDeletePresetDialog> gOpenDelete;

    // The values onResult receives: 0 for delete, and 1 for keep, which Cancel, a backdrop press
    // and Escape all give.
    constexpr int kDeleteAnswer = 0, kKeepAnswer = 1;
}

VantorDeletePresetDialog::VantorDeletePresetDialog (juce::Component& e, const juce::String& title, const juce::String& message,
                                                    std::function<void (int)> result)
    : editor (&e), onResult (std::move (result))
{
    backdrop = std::make_unique<DarkBackdrop>();
    backdrop->onClick = [this] { dismiss (kKeepAnswer); };
    addAndMakeVisible (*backdrop);

    card = std::make_unique<DeleteMessageCard>();
    addAndMakeVisible (*card);

    titleLabel.setText (title, juce::dontSendNotification);
    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    titleLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    card->addAndMakeVisible (titleLabel);

    // Read-only and word-wrapped; the transparent colours below let the card's black show through,
    // with no box drawn around the text.
    messageText.setReadOnly (true);
    messageText.setMultiLine (true, true);
    messageText.setCaretVisible (false);
    messageText.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    messageText.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    messageText.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    messageText.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    messageText.setIndents (2, 6);
    // Only a starting font: resized replaces it with applyFontToAllText, since setFont does not
    // change text that is already present.
    messageText.setFont (juce::Font (14.0f));
    messageText.setText (message, false);
    card->addAndMakeVisible (messageText);

    deleteButton = std::make_unique<OutlinedActionButton> ("Delete");
    deleteButton->onClick = [this] { dismiss (kDeleteAnswer); };
    cancelButton = std::make_unique<OutlinedActionButton> ("Cancel");
    cancelButton->onClick = [this] { dismiss (kKeepAnswer); };
    card->addAndMakeVisible (*deleteButton);
    card->addAndMakeVisible (*cancelButton);

    // Needed so that the focus open grabs brings Escape to keyPressed; the listener added next is
    // removed again in the destructor.
    setWantsKeyboardFocus (true);
    e.addComponentListener (this);
}

VantorDeletePresetDialog::~VantorDeletePresetDialog()
{
    // editor is a SafePointer, so it reads null when the editor was deleted first, and then there
    // is nothing to unregister from.
    if (editor != nullptr)
        editor->removeComponentListener (this);
}

VantorDeletePresetDialog& VantorDeletePresetDialog::open (juce::Component& editor, const juce::String& title,
                                                          const juce::String& message, std::function<void (int)> onResult)
{
    // Focus is taken right after showing, so Escape works without a click first.
    auto& dialog = gOpenDelete.show (std::make_unique<VantorDeletePresetDialog> (editor, title, message, std::move (onResult)), editor);
    dialog.grabKeyboardFocus();
    return dialog;
}

VantorDeletePresetDialog* VantorDeletePresetDialog::getOpen() noexcept { return gOpenDelete.get(); }

void VantorDeletePresetDialog::closeIfInside (const juce::Component& editor) { gOpenDelete.closeIfInside (editor); }

void VantorDeletePresetDialog::dismiss (int result)
{
    // A second answer (a click while the first is still closing the dialog) is ignored: the
    // caller deletes at most once.
    if (std::exchange (answered, true))
        return;
    // A copy is called, so the function that runs does not live in a member that could change
    // while it runs.
    if (auto callback = onResult)
        callback (result);
    // Closing is left to the slot rather than deleting here, since dismiss runs inside this
    // dialog's own click and key handlers.
    gOpenDelete.closeSoon (*this);
}

bool VantorDeletePresetDialog::keyPressed (const juce::KeyPress& key)
{
    // Only a bare Escape closes; held mouse buttons are left out of the check, and any other
    // modifier leaves the key unhandled so it passes on.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && key.getModifiers().withoutMouseButtons() == juce::ModifierKeys())
    {
        dismiss (kKeepAnswer);
        return true;
    }
    return false;
}

void VantorDeletePresetDialog::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    // Moves are ignored: the bounds used are the editor's local ones, which only a resize changes.
    if (wasResized)
        setBounds (component.getLocalBounds());
}

void VantorDeletePresetDialog::resized()
{
    backdrop->setBounds (getLocalBounds());

    // For example, a 500 x 400 dialog gives a 400 x 200 card at (50, 100) with scale 1.
    const auto layout = centredCard (getWidth(), getHeight(), 200, 150);
    const float s = layout.scale;
    const int cw = layout.bounds.getWidth(), ch = layout.bounds.getHeight();
    card->setBounds (layout.bounds);

    // Fonts shrink with the card but stop at 14 and 10 points; at the smallest scale, 0.55, the
    // title would be 11 and is held at 14.
    titleLabel.setFont (juce::Font (juce::jmax (20.0f * s, 14.0f), juce::Font::bold));
    messageText.applyFontToAllText (juce::Font (juce::jmax (14.0f * s, 10.0f)));

    const int pad = roundEven (24 * s), top = roundEven (20 * s);
    const int iw = juce::jmax (cw - 2 * pad, 0);
    // r is the height still free inside the card; each clamp below keeps the title, gap and
    // message within it, so a squeezed card shrinks them instead of overflowing.
    int r = juce::jmax (ch - 2 * top, 0);

    const int t = juce::jmin (roundEven (28 * s), r);
    titleLabel.setBounds (pad, top, iw, t);
    const int g = juce::jmin (roundEven (10 * s), r - t);
    r -= t + g;
    const int mh = juce::jmin (roundEven (64 * s), r);
    messageText.setBounds (pad, top + t + g, iw, mh);
    // At scale 1 in a 400 x 200 card: pad 24, top 20, r 160, title 28, gap 10, r 122, message 64,
    // so the buttons start at 20+28+10+64+10 = 132 and, being 32 high, end at 164.
    const int y = top + t + g + mh + juce::jmin (r - mh, roundEven (10 * s));

    const auto [del, cancel] = buttonPair (cw, y, s);
    deleteButton->setBounds (del);
    cancelButton->setBounds (cancel);
}

void VantorDeletePresetDialog::DeleteMessageCard::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    g.setColour (juce::Colours::white);
    g.drawRect (getLocalBounds(), 1);
}
