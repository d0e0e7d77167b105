/*
 * Builds and runs the preset browser that drops down from the preset bar: a left column of
 * categories (one per factory mode, then USER) beside a list of the presets in the chosen
 * category. VantorPresetDropdown is a full-size overlay on the editor; its Backdrop closes it on a
 * click outside, and it owns a VantorPresetMenuPanel that holds the two list boxes and their
 * models. Presets are addressed everywhere by a unified index, with factory presets packed mode by
 * mode and user presets after them; the models translate between that index and (category, row). A
 * choice flows from a list click or Enter through the panel's onChoose to commitChoice, which
 * reports it and then closes the overlay. The file-level slot gOpenMenu holds the open dropdown,
 * so open() closes any earlier one first.
 */
#include "VantorPresetDropdown.h"

#include "ParameterSet.h"
#include "VantorColours.h"
#include "VantorOverlaySlot.h"
#include "VantorProcessor.h"
#include "presets/VantorPresets.h"

namespace
{
    // Holds the open dropdown; open, getOpen, closeOpen, closeIfInside and commitChoice all go
    // through this one slot.
    VantorOverlaySlot<VantorPresetDropdown> gOpenMenu;

    const juce::Colour kAccent = VantorColours::accentBright;
    const juce::Colour kText { 0xFFE0E2E8 };
    const juce::Colour kTextHover { 0xFFF6F7F9 };
    const juce::Colour kTextSelected { 0xFFFAFBFD };
    const juce::Colour kRowSep { 0xFFC8C8D0 };
    const juce::Colour kPanelShadow { 0x5A000000 };

    using Vantor::kPresetsPerMode;
    // User presets start right after the factory ones in the unified index, so the first user
    // preset's unified index equals the number of factory presets.
    constexpr int kFirstUserIndex = Vantor::kNumFactoryPresets;
    // Also used by resized for the list bounds; paint draws the column divider at 96.5 to sit on
    // this edge.
    constexpr int kCategoryColumnWidth = 96;

    juce::Colour accentAt (juce::uint8 alpha) { return kAccent.withAlpha (alpha); }

    /** A click that chooses: the left button, no drag, not a pop-up-menu click. */
    bool isChoosingClick (const juce::MouseEvent& e)
    {
        return ! e.mouseWasDraggedSinceMouseDown() && ! e.mods.isPopupMenu();
    }

    // Gives -1 when the processor reports no presets at all.
    int lastUnifiedIndex (const VantorAudioProcessor& processor)
    {
        return processor.getNumUnifiedPresets() - 1;
    }
}

//==============================================================================
PresetListBox::PresetListBox()
{
    // The rows are child components: listen to them too, so the cursor follows the mouse.
    addMouseListener (this, true);
}

// Converts the event to list coordinates, adds the viewport's scroll offset and removes the
// viewport's offset inside the list, then divides by the row height (at least 1 to avoid dividing
// by zero). Points above the rows or past the last model row give -1, meaning no hover.
int PresetListBox::rowUnder (const juce::MouseEvent& e)
{
    auto* view = getViewport();
    const int y = view->getViewPositionY() + e.getEventRelativeTo (this).y - view->getY();
    const int row = y / juce::jmax (getRowHeight(), 1);
    const int rows = getModel() != nullptr ? getModel()->getNumRows() : 0;
    return y < 0 || row >= rows ? -1 : row;
}

// Repaints only when the hover row actually changes, since mouseMove calls this on every movement.
void PresetListBox::setHoverRow (int row)
{
    if (row == hoverRow)
        return;
    hoverRow = row;
    repaint();
}

void PresetListBox::mouseMove (const juce::MouseEvent& e) { setHoverRow (rowUnder (e)); }
void PresetListBox::mouseEnter (const juce::MouseEvent& e) { setHoverRow (rowUnder (e)); }

void PresetListBox::mouseExit (const juce::MouseEvent& e)
{
    // Leaving a row for its neighbour is not leaving the list.
    if (! getLocalBounds().contains (e.getEventRelativeTo (this).getPosition()))
        setHoverRow (-1);
}

//==============================================================================
void PresetMenuScrollLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                                 bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                                                 bool isMouseOver, bool)
{
    g.setColour (juce::Colour (0x08080808));
    g.fillRoundedRectangle (juce::Rectangle<int> (x, y, width, height).toFloat(), 0.5f);
    if (thumbSize <= 0)
        return;

    const int length = juce::jmax (thumbSize, 2);
    const auto thumb = isScrollbarVertical ? juce::Rectangle<int> (x, thumbStartPosition, width, length)
                                           : juce::Rectangle<int> (thumbStartPosition, y, length, height);
    g.setColour (juce::Colour (isMouseOver ? 0x521E2228u : 0x381E2228u));
    g.fillRoundedRectangle (thumb.toFloat().reduced (0.2f), 0.75f);
}

//==============================================================================
int VantorPresetCategoryModel::categoryOf (int unifiedIndex) noexcept
{
    // Factory presets fill each mode in blocks of kPresetsPerMode, so integer division gives the
    // mode; if kPresetsPerMode were 8, index 19 would be category 2, row 3.
    return unifiedIndex < kFirstUserIndex ? unifiedIndex / kPresetsPerMode : kUserCategory;
}

juce::String VantorPresetCategoryModel::labelOf (int category)
{
    return category == kUserCategory ? juce::String ("USER") : Vantor::Mode::name (category).toUpperCase();
}

// Only calls back for a row that exists, so clicks on empty space below the last category do
// nothing.
void VantorPresetCategoryModel::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    if (isChoosingClick (e) && juce::isPositiveAndBelow (row, numCategories) && onSelect)
        onSelect (row);
}

// Two states are drawn separately: selectedCategory is the one being browsed (gradient and left
// bar), currentCategory is the one holding the current preset (small dot on the right), so the dot
// stays visible while browsing elsewhere.
void VantorPresetCategoryModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool)
{
    const float w = (float) width, h = (float) height;
    const bool selected = row == selectedCategory;
    const bool hover = listBox != nullptr && row == listBox->hoverRow;

    if (selected)
    {
        g.setGradientFill ({ accentAt (0x29), 0.0f, 0.0f, accentAt (0x0D), w, 0.0f, false });
        g.fillRect (0.0f, 0.0f, w, h);
        g.setColour (accentAt (0xD9));
        g.fillRect (0.0f, 0.0f, 2.0f, h);
    }
    else if (hover)
    {
        g.setColour (accentAt (0x12));
        g.fillRect (0.0f, 0.0f, w, h);
    }

    // A faint line on top of the USER row separates it from the factory modes above.
    if (row == kUserCategory)
    {
        g.setColour (kRowSep.withMultipliedAlpha (0.1f));
        g.drawLine (10.0f, 0.5f, w - 4.0f, 0.5f, 0.5f);
    }

    g.setFont (juce::Font (11.5f, juce::Font::bold).withExtraKerningFactor (0.1f));
    g.setColour (selected ? kTextSelected : (hover ? kTextHover : kText.withMultipliedAlpha (0.72f)));
    g.drawText (labelOf (row), juce::Rectangle<float> (12.0f, 0.0f, w - 28.0f, h), juce::Justification::centredLeft, true);

    if (row == currentCategory)
    {
        g.setColour (accentAt (selected ? 0xF2 : 0xB2));
        g.fillEllipse (w - 13.0f, h / 2.0f - 2.0f, 4.0f, 4.0f);
    }
}

//==============================================================================
int VantorPresetMenuModel::getNumRows()
{
    // Every factory category has exactly kPresetsPerMode rows; the user category has as many rows
    // as the processor holds user presets, or none without a processor.
    if (category != VantorPresetCategoryModel::kUserCategory)
        return kPresetsPerMode;
    return processor != nullptr ? processor->userPresets.getNumPresets() : 0;
}

// Inverse of categoryOf for the shown category: row 3 of category 2 is 2 * kPresetsPerMode + 3,
// and row 3 of USER is kFirstUserIndex + 3.
int VantorPresetMenuModel::unifiedIndexOf (int row) const noexcept
{
    return category == VantorPresetCategoryModel::kUserCategory ? kFirstUserIndex + row : kPresetsPerMode * category + row;
}

// Gives -1 when the current preset lies in another category, which callers use to skip scrolling
// and to choose where keyboard stepping begins.
int VantorPresetMenuModel::currentRow() const noexcept
{
    if (VantorPresetCategoryModel::categoryOf (currentIndex) != category)
        return -1;
    return currentIndex - unifiedIndexOf (0);
}

void VantorPresetMenuModel::listBoxItemClicked (int row, const juce::MouseEvent& e)
{
    if (isChoosingClick (e) && juce::isPositiveAndBelow (row, getNumRows()) && onChoose)
        onChoose (unifiedIndexOf (row));
}

void VantorPresetMenuModel::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool)
{
    // Guards against painting rows the list box still asks for after the user list shrank.
    if (! juce::isPositiveAndBelow (row, getNumRows()))
        return;

    const float w = (float) width, h = (float) height;
    const int index = unifiedIndexOf (row);
    const bool current = index == currentIndex;
    const bool hover = listBox != nullptr && row == listBox->hoverRow;
    const bool isMode = category != VantorPresetCategoryModel::kUserCategory;

    // Every odd row gets a faint stripe underneath the current or hover highlight.
    if (row % 2 == 1)
        g.fillAll (juce::Colour (0x04000000));

    if (current)
    {
        g.fillAll (accentAt (0x17));
        g.setGradientFill ({ accentAt (0x13), 0.0f, 0.0f, accentAt (0), 9.0f, 0.0f, false });
        g.fillRect (0.0f, 0.0f, 9.0f, h);
    }
    else if (hover)
    {
        g.fillAll (accentAt (0x14));
        g.setGradientFill ({ accentAt (0x0E), 0.0f, 0.0f, accentAt (0), 7.0f, 0.0f, false });
        g.fillRect (0.0f, 0.0f, 7.0f, h);
        g.setColour (accentAt (0x0B));
        g.drawRoundedRectangle (0.35f, 0.35f, w - 0.7f, h - 0.7f, 2.0f, 0.45f);
    }

    // The separator is skipped on the last row so no line hangs below the list.
    if (row < getNumRows() - 1)
    {
        g.setColour (kRowSep.withMultipliedAlpha (0.04f));
        g.drawLine (0.0f, h - 0.5f, w, h - 0.5f, 0.5f);
    }

    if (current)
    {
        juce::Path tick;
        tick.startNewSubPath (w - 17.0f, h / 2.0f - 1.056f);
        tick.lineTo (w - 15.08f, h / 2.0f + 2.4f);
        tick.lineTo (w - 11.96f, h / 2.0f - 2.4f);
        g.setColour (kAccent.withMultipliedAlpha (0.85f));
        g.strokePath (tick, juce::PathStrokeType (1.02f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // Factory rows show a two-digit number from 01 and push the name right to x 32; user rows have
    // no number and start at 12.
    if (isMode)
    {
        g.setFont (juce::Font (11.0f));
        g.setColour (kAccent.withMultipliedAlpha (current || hover ? 0.85f : 0.55f));
        g.drawText (juce::String (row + 1).paddedLeft ('0', 2), juce::Rectangle<float> (12.0f, 0.0f, 20.0f, h),
                    juce::Justification::centredLeft, false);
    }

    const float x = isMode ? 32.0f : 12.0f;
    const auto name = processor != nullptr ? processor->getPresetNameForUnifiedIndex (index) : juce::String();
    g.setFont (juce::Font (14.0f));
    g.setColour (current ? kTextSelected : (hover ? kTextHover : kText));
    // The name box leaves 22 px on the right for the tick; with w 200 and x 32 it is 146 wide, and
    // jmax keeps it at least 1 px wide on very narrow rows.
    g.drawText (name, juce::Rectangle<float> (x, 0.0f, juce::jmax (w - x, 23.0f) - 22.0f, h), juce::Justification::centredLeft, true);
}

//==============================================================================
VantorPresetMenuPanel::VantorPresetMenuPanel()
{
    setOpaque (false);
    // The models read hoverRow through these pointers when painting, so they must point at the
    // lists before any paint.
    categoryModel.listBox = &categoryList;
    menuModel.listBox = &presetList;

    header.setText ("PRESETS", juce::dontSendNotification);
    header.setJustificationType (juce::Justification::centred);
    header.setFont (juce::Font (10.0f).withExtraKerningFactor (0.12f));
    const auto headerColour = kAccent.withMultipliedBrightness (0.9f);
    // The header uses the brightened accent at 78 % of its alpha, clamped to 255.
    header.setColour (juce::Label::textColourId, headerColour.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt (headerColour.getAlpha() * 0.78f))));
    // Lets clicks on the header fall through to the panel instead of being taken by the label.
    header.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (header);

    const std::pair<PresetListBox*, juce::ListBoxModel*> lists[] { { &categoryList, &categoryModel }, { &presetList, &menuModel } };
    for (auto [list, model] : lists)
    {
        list->setModel (model);
        list->setOutlineThickness (0);
        list->setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
        list->setColour (juce::ListBox::outlineColourId, juce::Colours::transparentBlack);
        list->getVerticalScrollBar().setLookAndFeel (&scrollLookAndFeel);
        list->getViewport()->setScrollBarThickness (scrollLookAndFeel.getDefaultScrollbarWidth());
        addAndMakeVisible (*list);
    }
    categoryList.setRowHeight (kCategoryRowHeight);
    presetList.setRowHeight (kPresetRowHeight);
}

VantorPresetMenuPanel::~VantorPresetMenuPanel()
{
    // The look-and-feel is a member of this panel, so the scroll bars are detached from it here
    // before the members are destroyed.
    categoryList.getVerticalScrollBar().setLookAndFeel (nullptr);
    presetList.getVerticalScrollBar().setLookAndFeel (nullptr);
}

// Clamps the index into the preset range, marks its category as current, sizes the panel so the
// category column fits every category row, then opens that category. USER is always the last
// category, so numCategories is kUserCategory + 1.
void VantorPresetMenuPanel::configure (VantorAudioProcessor& processor, int index, const std::function<void (int)>& onChoose)
{
    index = juce::jlimit (0, lastUnifiedIndex (processor), index);
    categoryModel.numCategories = VantorPresetCategoryModel::kUserCategory + 1;
    categoryModel.currentCategory = VantorPresetCategoryModel::categoryOf (index);
    categoryModel.onSelect = [this] (int c) { showCategory (c); };
    menuModel.processor = &processor;
    menuModel.currentIndex = index;
    menuModel.onChoose = onChoose;
    setSize (kWidth, categoryModel.numCategories * kCategoryRowHeight + kListTop + 5);
    categoryList.updateContent();
    showCategory (categoryModel.currentCategory);
}

// Resets hover and scroll because the row set changes; only when the current preset's category is
// shown does it scroll that preset into view, where currentRow is a real row.
void VantorPresetMenuPanel::showCategory (int c)
{
    c = juce::jlimit (0, categoryModel.numCategories - 1, c);
    categoryModel.selectedCategory = menuModel.category = c;
    categoryList.repaint();
    presetList.hoverRow = -1;
    presetList.updateContent();
    presetList.getViewport()->setViewPosition (0, 0);
    if (c == categoryModel.currentCategory)
        presetList.scrollToEnsureRowIsOnscreen (menuModel.currentRow());
    presetList.repaint();
    repaint();
}

// Enter chooses the keyboard or mouse hover row; with no hover row nothing is chosen.
void VantorPresetMenuPanel::activateCursor()
{
    const int row = presetList.hoverRow;
    if (juce::isPositiveAndBelow (row, menuModel.getNumRows()) && menuModel.onChoose)
        menuModel.onChoose (menuModel.unifiedIndexOf (row));
}

void VantorPresetMenuPanel::moveCursor (bool up)
{
    const int rows = menuModel.getNumRows();
    if (rows == 0)
        return;

    // Steps from the hover row without wrapping; the first step starts from the current preset's
    // row. When the current preset is in another category, starting at rows or -1 makes Up land on
    // the last row and Down on the first, e.g. with 12 rows Up goes from 12 to 11.
    int from = presetList.hoverRow;
    if (! juce::isPositiveAndBelow (from, rows))
    {
        // The first step starts at the current preset, or just outside the list.
        from = menuModel.currentRow();
        if (from < 0)
            from = up ? rows : -1;
    }
    const int row = juce::jlimit (0, rows - 1, from + (up ? -1 : 1));
    presetList.setHoverRow (row);
    presetList.scrollToEnsureRowIsOnscreen (row);
}

// True only for the USER category with no saved presets, which is when paintOverChildren draws the
// hint.
bool VantorPresetMenuPanel::showsEmptyUserCategory()
{
    return menuModel.category == VantorPresetCategoryModel::kUserCategory && menuModel.getNumRows() == 0;
}

void VantorPresetMenuPanel::resized()
{
    header.setBounds (0, 3, getWidth(), 20);
    // Both lists share the space below the header, with height at least 1; the preset list starts
    // 1 px right of the category column to leave room for the divider.
    const int listHeight = juce::jmax (getHeight() - 29, 1);
    categoryList.setBounds (0, kListTop, kCategoryColumnWidth, listHeight);
    presetList.setBounds (kCategoryColumnWidth + 1, kListTop, juce::jmax (getWidth() - kCategoryColumnWidth - 1, 1), listHeight);
}

// Draws the shadow outside the rounded outline first, then fills inside a clip to that outline so
// the corners stay round; the category column gets a darker fill and the top and bottom edges get
// soft inner shading.
void VantorPresetMenuPanel::paint (juce::Graphics& g)
{
    const float w = (float) getWidth(), h = (float) getHeight();
    juce::Path outline;
    outline.addRoundedRectangle (0.0f, 0.0f, w, h, 10.0f);
    juce::DropShadow (kPanelShadow, 16, { 0, 5 }).drawForPath (g, outline);

    {
        const juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (outline);
        g.setGradientFill ({ juce::Colour (0xF50F1116), 0.0f, 0.0f, juce::Colour (0xF307080B), 0.0f, h, false });
        g.fillRect (0.0f, 0.0f, w, h);
        g.setColour (juce::Colour (0x30000000));
        g.fillRect (0.0f, (float) kListTop, (float) kCategoryColumnWidth, h - (float) kListTop);
        g.setGradientFill ({ juce::Colour (0x2C000000), 0.0f, 0.45f, juce::Colours::transparentBlack, 0.0f, 4.45f, false });
        g.fillRect (0.45f, 0.45f, w - 0.9f, 4.0f);
        g.setGradientFill ({ juce::Colours::transparentBlack, 0.0f, h - 3.45f, juce::Colour (0x32000000), 0.0f, h - 0.45f, false });
        g.fillRect (0.45f, h - 3.45f, w - 0.9f, 3.0f);
    }

    g.setColour (juce::Colour (0x0AFFFFFF));
    g.strokePath (outline, juce::PathStrokeType (0.5f));
    g.setColour (juce::Colour (0x09E8E8E8));
    g.drawLine (10.0f, 23.5f, w - 10.0f, 23.5f, 0.5f);
    g.setColour (juce::Colour (0x0FE8E8E8));
    g.drawLine (96.5f, 28.0f, 96.5f, h - 4.0f, 0.5f);
}

// Drawn over the children so the hint lies on top of the empty, transparent preset list.
void VantorPresetMenuPanel::paintOverChildren (juce::Graphics& g)
{
    if (! showsEmptyUserCategory())
        return;

    const auto list = presetList.getBounds().toFloat();
    const float lx = list.getX(), ly = list.getY(), lw = list.getWidth(), lh = list.getHeight();
    g.setFont (juce::Font (13.0f));
    g.setColour (kText.withMultipliedAlpha (0.62f));
    g.drawText ("No user presets yet", juce::Rectangle<float> (lx + 12.0f, ly + lh / 2.0f - 24.0f, lw - 24.0f, 22.0f),
                juce::Justification::centred, true);
    g.setFont (juce::Font (11.0f));
    g.setColour (kText.withMultipliedAlpha (0.4f));
    g.drawFittedText ("Save the current sound with the disk button next to the preset name.",
                      juce::Rectangle<float> (lx + 12.0f, ly + lh / 2.0f - 2.0f, lw - 24.0f, 34.0f).toNearestInt(),
                      juce::Justification::centredTop, 2);
}

//==============================================================================
void VantorPresetDropdown::Backdrop::mouseDown (const juce::MouseEvent& e)
{
    // Reacts only to clicks on the backdrop itself, not on the panel above it. The callback is
    // copied first because closing destroys the dropdown that owns this backdrop and its onClick
    // while the call is running.
    if (e.eventComponent == this && onClick)
    {
        auto callback = onClick;
        callback();
    }
}

VantorPresetDropdown::VantorPresetDropdown (juce::Component& e, juce::Component& a, VantorAudioProcessor& p,
                                            std::function<int()> currentIndex, std::function<void (int)> choose,
                                            std::function<void (int)> userListMutated)
    : editor (&e), anchor (&a), getCurrentIndex (std::move (currentIndex)), onChoose (std::move (choose)),
      onUserListMutated (std::move (userListMutated)), processor (p)
{
    // Takes keyboard focus so keyPressed gets arrow, Enter and Escape keys; the backdrop spans the
    // whole overlay and closes it, and the panel is brought in front of it.
    setInterceptsMouseClicks (true, true);
    setWantsKeyboardFocus (true);

    backdrop = std::make_unique<Backdrop>();
    backdrop->onClick = [] { closeOpen(); };
    addAndMakeVisible (*backdrop);

    panel = std::make_unique<VantorPresetMenuPanel>();
    panel->configure (processor, getCurrentIndex(), [this] (int i) { commitChoice (i); });
    addAndMakeVisible (*panel);
    panel->toFront (false);
    rebuildMenuBounds();
    // Listens to the editor so the overlay follows its size; the destructor removes this listener.
    e.addComponentListener (this);
}

VantorPresetDropdown::~VantorPresetDropdown()
{
    if (editor != nullptr)
        editor->removeComponentListener (this);
}

void VantorPresetDropdown::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    // Only size changes matter: the new bounds trigger resized, which places the panel again.
    if (wasResized)
        setBounds (component.getLocalBounds());
}

VantorPresetDropdown& VantorPresetDropdown::open (juce::Component& editor, juce::Component& anchor, VantorAudioProcessor& processor,
                                                  std::function<int()> getCurrentIndex, std::function<void (int)> onChoose,
                                                  std::function<void (int)> onUserListMutated)
{
    // Closes any dropdown already open, so a second open replaces the first instead of stacking.
    gOpenMenu.close();
    auto& dropdown = gOpenMenu.show (std::make_unique<VantorPresetDropdown> (editor, anchor, processor, std::move (getCurrentIndex),
                                                                             std::move (onChoose), std::move (onUserListMutated)),
                                     editor);
    dropdown.setAlpha (1.0f);
    dropdown.grabKeyboardFocus();

    // The panel starts 3 px below its target and invisible, then slides up and fades in over
    // kOpenAnimationMs.
    auto& panel = dropdown.getPanel();
    const auto target = panel.getBounds();
    panel.setBounds (target.translated (0, 3));
    panel.setAlpha (0.0f);
    juce::Desktop::getInstance().getAnimator().animateComponent (&panel, target, 1.0f, kOpenAnimationMs, false, 0.0, 0.0);
    return dropdown;
}

VantorPresetDropdown* VantorPresetDropdown::getOpen() noexcept { return gOpenMenu.get(); }

void VantorPresetDropdown::closeOpen() { gOpenMenu.close(); }

void VantorPresetDropdown::closeIfInside (const juce::Component& editor) { gOpenMenu.closeIfInside (editor); }

// Reports the choice first, then closes through closeSoon rather than close, since this runs
// inside a click or key handler of this dropdown's own list.
void VantorPresetDropdown::commitChoice (int i)
{
    if (onChoose)
        onChoose (i);
    gOpenMenu.closeSoon (*this);
}

// Configure can change the panel's size, so its position is worked out again.
void VantorPresetDropdown::reconfigure (int index)
{
    panel->configure (processor, index, [this] (int i) { commitChoice (i); });
    rebuildMenuBounds();
}

void VantorPresetDropdown::rebuildMenuBounds()
{
    if (editor == nullptr || anchor == nullptr || panel == nullptr)
        return;

    // Centres the panel horizontally on the anchor and keeps kMargin from the editor edges; an
    // anchor at x 100 and width 200 with a panel 300 wide gives x 50 before clamping. When the
    // editor is too narrow for panel and margins, x falls back to kMargin.
    const auto a = editor->getLocalArea (anchor, anchor->getLocalBounds());
    const int pw = panel->getWidth(), ph = panel->getHeight();
    const int ew = editor->getWidth(), eh = editor->getHeight();

    const int maxX = ew - pw < 9 ? kMargin : ew - pw - kMargin;
    const int x = juce::jlimit (kMargin, juce::jmax (kMargin, maxX), a.getX() + a.getWidth() / 2 - pw / 2);

    // The panel opens below the anchor when it fits with a margin above the editor's bottom,
    // otherwise above it, and is then clamped into the editor the same way as x.
    const bool roomBelow = a.getBottom() + ph + kMargin <= eh - kMargin;
    const int maxY = eh - ph < 9 ? kMargin : eh - ph - kMargin;
    const int y = juce::jlimit (kMargin, juce::jmax (kMargin, maxY), roomBelow ? a.getBottom() + kMargin : a.getY() - ph - kMargin);

    panel->setBounds (x, y, pw, ph);
    backdrop->setBounds (getLocalBounds());
}

void VantorPresetDropdown::resized()
{
    backdrop->setBounds (getLocalBounds());
    rebuildMenuBounds();
}

bool VantorPresetDropdown::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    // Any modifier key leaves the key to other handlers, so shortcuts still reach the editor.
    if (mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return false;

    const int code = key.getKeyCode();
    // Escape is handled before the panel check so the overlay can always be closed.
    if (code == juce::KeyPress::escapeKey)
    {
        closeOpen();
        return true;
    }
    if (panel == nullptr)
        return false;

    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
    {
        panel->moveCursor (code == juce::KeyPress::upKey);
        return true;
    }
    if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey)
    {
        const int n = panel->categoryModel.numCategories;
        const int step = code == juce::KeyPress::leftKey ? -1 : 1;
        // Left and Right cycle through the categories and wrap: adding n keeps the value positive,
        // so Left on category 0 gives n - 1.
        panel->showCategory ((panel->categoryModel.selectedCategory + step + n) % n);
        return true;
    }
    if (code == juce::KeyPress::returnKey)
    {
        panel->activateCursor();
        return true;
    }
    return false;
}
