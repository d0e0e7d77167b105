#pragma once

#include "dsp/VantorParameters.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class VantorAudioProcessor;

/** A list whose row under the mouse is also the keyboard cursor. */
class PresetListBox : public juce::ListBox
{
public:
    PresetListBox();

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    void setHoverRow (int row);

    /** The row under the mouse or the keyboard cursor, -1 when none. */
    int hoverRow = -1;

private:
    int rowUnder (const juce::MouseEvent&);
};

/** Thin, faint scroll bars for the browser's lists. */
class PresetMenuScrollLookAndFeel : public juce::LookAndFeel_V2
{
public:
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                        int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    int getDefaultScrollbarWidth() override { return 3; }
};

/** The column of categories: the eight modes and USER. */
class VantorPresetCategoryModel : public juce::ListBoxModel
{
public:
    static constexpr int kUserCategory = Vantor::Mode::kCount; // after the modes

    int getNumRows() override { return numCategories; }
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool rowIsSelected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;

    /** The category of a unified preset index: its mode for a factory preset, else USER. */
    static int categoryOf (int unifiedIndex) noexcept;
    static juce::String labelOf (int category);

    std::function<void (int)> onSelect;
    int numCategories = kUserCategory + 1; // the modes and USER
    int selectedCategory = 0;
    int currentCategory = -1;
    PresetListBox* listBox = nullptr;
};

/** The presets of one category. */
class VantorPresetMenuModel : public juce::ListBoxModel
{
public:
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool rowIsSelected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;

    /** The unified index of a row of the shown category. */
    int unifiedIndexOf (int row) const noexcept;

    /** The current preset's row if it is in the shown category, else -1. */
    int currentRow() const noexcept;

    std::function<void (int)> onChoose;
    int category = 0;
    int currentIndex = 0;
    VantorAudioProcessor* processor = nullptr;
    PresetListBox* listBox = nullptr;
};

/** The floating panel: "PRESETS" over the category column and the preset list. */
class VantorPresetMenuPanel : public juce::Component
{
public:
    static constexpr int kWidth = 300, kCategoryRowHeight = 26, kPresetRowHeight = 34, kListTop = 24;

    VantorPresetMenuPanel();
    ~VantorPresetMenuPanel() override;

    /** Rebuilds both lists for the current preset `index` and shows its category. */
    void configure (VantorAudioProcessor&, int index, const std::function<void (int)>& onChoose);
    void showCategory (int category);

    /** Chooses the preset under the keyboard cursor, if any. */
    void activateCursor();

    /** Moves the keyboard cursor one row up or down (see the dropdown's keys). */
    void moveCursor (bool up);

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    VantorPresetCategoryModel categoryModel;
    VantorPresetMenuModel menuModel;
    PresetMenuScrollLookAndFeel scrollLookAndFeel;
    juce::Label header;
    PresetListBox categoryList;
    PresetListBox presetList;

private:
    bool showsEmptyUserCategory();
};

/** The preset browser: covers the editor, catches clicks outside the panel to close, and takes
    the keys. One open in the whole process. */
class VantorPresetDropdown : public juce::Component,
                             private juce::ComponentListener
{
public:
    class Backdrop : public juce::Component
    {
    public:
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::transparentBlack); }
        void mouseDown (const juce::MouseEvent&) override;
        std::function<void()> onClick;
    };

    static constexpr int kMargin = 4;
    static constexpr int kOpenAnimationMs = 120;

    VantorPresetDropdown (juce::Component& editor, juce::Component& anchor, VantorAudioProcessor&,
                          std::function<int()> getCurrentIndex, std::function<void (int)> onChoose,
                          std::function<void (int)> onUserListMutated);
    ~VantorPresetDropdown() override;

    /** Closes any open browser and opens one over `editor`, placed by `anchor`. */
    static VantorPresetDropdown& open (juce::Component& editor, juce::Component& anchor, VantorAudioProcessor&,
                                       std::function<int()> getCurrentIndex, std::function<void (int)> onChoose,
                                       std::function<void (int)> onUserListMutated);
    static VantorPresetDropdown* getOpen() noexcept;
    static void closeOpen();
    static void closeIfInside (const juce::Component& editor);

    /** Applies preset `i` at once; the browser hides and goes on the next message loop turn. */
    void commitChoice (int i);

    /** Places the panel under the anchor, or above it when there is no room below. */
    void rebuildMenuBounds();

    /** Rebuilds the lists after the user list changed, on current preset `index`. */
    void reconfigure (int index);

    bool isAnchoredTo (const juce::Component* c) const noexcept { return anchor.getComponent() == c; }

    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    VantorPresetMenuPanel& getPanel() noexcept { return *panel; }
    Backdrop& getBackdrop() noexcept { return *backdrop; }

private:
    /** The editor resized (a host's frame, the corner): cover it again, the panel by its bar. */
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

    juce::Component::SafePointer<juce::Component> editor, anchor;
    std::function<int()> getCurrentIndex;
    std::function<void (int)> onChoose;
    std::function<void (int)> onUserListMutated;
    VantorAudioProcessor& processor;
    std::unique_ptr<Backdrop> backdrop;
    std::unique_ptr<VantorPresetMenuPanel> panel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VantorPresetDropdown)
};
