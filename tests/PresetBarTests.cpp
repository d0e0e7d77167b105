// The preset bar with its arrows, name and action buttons, and the preset browser, headless:
// synthesised mouse events and key presses, the user presets in a temporary file.

#include "support/PresetUiFixture.h"
#include "VantorEditorSizing.h"

namespace
{
    // Reads the decay of the factory preset at a unified index, so a test can check that the
    // preset really was applied and not just shown.
    float factoryDecay (int index) { return Vantor::factoryPresets()[(size_t) index].decaySeconds; }

    // Adds helpers to PresetUiFixture that set up user presets and reach into the open preset
    // browser.
    struct BarFixture : PresetUiFixture
    {
        /** Three user presets (40, 41, 42) with decays 21, 22 and 23 s, and the editor open. */
        void openWithThreeUserPresets()
        {
            // The presets get decays 21, 22 and 23 s, so reading the decay afterwards shows which
            // one was applied.
            for (int k = 0; k < 3; ++k)
                instance.addUserPreset ("Mine " + juce::String (k + 1), 21.0f + (float) k);
            instance.openEditor();
        }

        // Clicking the name field is what opens the browser. Cancelling the animations with true
        // jumps them to their end state. Without that, the panel would still sit 3 pixels low at
        // alpha 0, as the placement test shows.
        VantorPresetDropdown& openBrowser()
        {
            click (instance.bar().getNameField());
            auto* browser = VantorPresetDropdown::getOpen();
            EXPECT_NE (browser, nullptr);
            juce::Desktop::getInstance().getAnimator().cancelAllAnimations (true);
            return *browser;
        }

        // Looks up the open dropdown on every call, so it always reaches the browser that
        // openBrowser opened most recently.
        VantorPresetMenuPanel& panel() { return VantorPresetDropdown::getOpen()->getPanel(); }
    };
}

//==============================================================================
// Stepping and applying

TEST_F (BarFixture, ArrowsStepThroughFactoryAndUserPresetsWrappingAtBothEnds)
{
    // After this call the presets are 0 to 39 (factory) and 40 to 42 (user), so the list wraps
    // from 42 back to 0.
    openWithThreeUserPresets();
    struct Case { int from; bool next; int to; float decay; };
    const Case cases[] = {
        { 0, false, 42, 23.0f },              // previous on the first preset: the last user preset
        { 42, true, 0, factoryDecay (0) },    // next on the last: the first factory preset
        { 39, true, 40, 21.0f },              // across the boundary, both ways
        { 40, false, 39, factoryDecay (39) },
        { 12, true, 13, factoryDecay (13) },
    };
    for (const auto& c : cases)
    {
        auto& bar = instance.bar();
        // Each case sets its own starting preset, so the cases don't depend on each other's
        // clicks.
        bar.setPresetIndex (c.from, false);
        // The cast gives both branches of the conditional one type.
        click (c.next ? static_cast<juce::Component&> (bar.getNextButton()) : bar.getPrevButton());
        EXPECT_EQ (bar.getPresetIndex(), c.to) << c.from;
        EXPECT_EQ (processor.getCurrentPresetIndex(), c.to) << c.from;
        EXPECT_EQ (bar.getNameField().text, processor.getPresetDisplayName (c.to)) << c.from;
        EXPECT_NEAR (instance.decay(), c.decay, 1e-3f) << c.from;
        // The trash is active exactly when the current preset is a user preset, meaning index 40
        // or above.
        EXPECT_EQ (instance.canvas().getDeleteButton().isActive(), c.to >= 40) << c.from;
    }
}

TEST_F (BarFixture, AUserPresetWhoseBlockIsNoStateAppliesNothingButBecomesCurrent)
{
    // A block the file decodes but that holds no plug-in state (damaged by hand, say).
    presetsFile().getParentDirectory().createDirectory();
    // The file has the expected root and a PRESET element whose body is valid Base64. The count
    // check below proves the file was read. Only the decoded bytes are not a plug-in state.
    presetsFile().replaceWithText ("<USER_PRESETS v=\"1\"><PRESET name=\"Broken\">"
                                   + juce::Base64::toBase64 ("not a state") + "</PRESET></USER_PRESETS>");
    processor.userPresets.reload();
    ASSERT_EQ (processor.userPresets.getNumPresets(), 1);
    instance.openEditor();

    const auto before = ProcessorSnapshot::of (processor);
    // The preset still becomes current and shows its name, but the snapshot comparison below
    // requires that no parameter moved.
    instance.bar().setPresetIndex (40, true);
    EXPECT_EQ (processor.getCurrentPresetIndex(), 40);
    EXPECT_EQ (instance.bar().getNameField().text, "Broken");
    auto after = ProcessorSnapshot::of (processor);
    // Copies the editor UI part of the snapshot, where the current-preset label lives, so only
    // that difference is forgiven.
    after.editorUi = before.editorUi; // only the current-preset label may change
    expectSameState (after, before);
}

TEST_F (BarFixture, KeepsShowingTheSamePresetWhenAnotherGoesAway)
{
    // Deletes everything and stores five presets again, so they sit at 40 to 44 in the same order
    // each time.
    auto storeFivePresets = [&]
    {
        while (processor.userPresets.getNumPresets() > 0)
            processor.userPresets.deleteUserPreset (processor.userPresets.getPresetName (0));
        for (int k = 0; k < 5; ++k)
            instance.addUserPreset ("Mine " + juce::String (k + 1), 21.0f + (float) k);
    };
    storeFivePresets();
    instance.openEditor();

    struct Case { int current, removed; int shown; bool applied; };
    const Case cases[] = {
        { 43, 41, 42, false }, // one before it: the same preset, one down
        { 41, 43, 41, false }, // one after it: unchanged
        { 42, 42, 0, true },   // the current one: the first factory preset is applied
    };
    for (const auto& c : cases)
    {
        // Each case deletes one preset, so the full set of five is restored first.
        storeFivePresets();
        auto& bar = instance.bar();
        bar.setPresetIndex (c.current, false);
        // The name is captured before the deletion, because the index it had may shift.
        const auto name = processor.getPresetNameForUnifiedIndex (c.current);
        ASSERT_TRUE (processor.userPresets.deleteUserPreset (processor.getPresetNameForUnifiedIndex (c.removed)));

        // A decay of 7 s stays only if nothing is applied. Applying factory preset 0 replaces it.
        setPlain (processor, Vantor::ParamID::decaySeconds, 7.0f);
        int changes = 0;
        bar.onPresetChanged = [&] { ++changes; };
        // The bar is told about the deletion by hand, with the unified index that was removed.
        // Example: current 43 and removed 41 means the same preset now sits at 42. Removing 43
        // while 41 is current changes nothing. Removing the current preset falls back to 0 and
        // applies it. In every case the callback fires exactly once.
        bar.onUserListMutated (c.removed);

        EXPECT_EQ (bar.getPresetIndex(), c.shown) << c.current << "/" << c.removed;
        EXPECT_EQ (changes, 1);
        if (c.applied)
            EXPECT_NEAR (instance.decay(), factoryDecay (0), 1e-3f);
        else
        {
            EXPECT_EQ (processor.getPresetNameForUnifiedIndex (c.shown), name);
            EXPECT_NEAR (instance.decay(), 7.0f, 1e-3f);
        }
    }
}

TEST_F (BarFixture, FollowsTheCurrentPresetChosenElsewhereWithoutApplyingIt)
{
    openWithThreeUserPresets();
    auto& canvas = instance.canvas();
    setPlain (processor, Vantor::ParamID::decaySeconds, 7.0f);

    for (int index : { 41, 5 })
    {
        // Changes the processor directly, without going through the bar.
        processor.setCurrentPresetIndex (index); // as a restored project does
        // The canvas timer is how the bar picks up the change. The unchanged 7 s decay shows that
        // following a preset does not apply it.
        canvas.timerCallback();
        EXPECT_EQ (instance.bar().getPresetIndex(), index);
        EXPECT_EQ (instance.bar().getNameField().text, processor.getPresetDisplayName (index));
        EXPECT_NEAR (instance.decay(), 7.0f, 1e-3f);
        EXPECT_EQ (canvas.getDeleteButton().isActive(), index >= 40);
    }
}

TEST_F (BarFixture, TrashIsInertWhileAFactoryPresetIsCurrent)
{
    openWithThreeUserPresets();
    auto& trash = instance.canvas().getDeleteButton();
    const auto middle = trash.getLocalBounds().toFloat().getCentre();

    instance.bar().setPresetIndex (12, true);
    // A synthesised enter event sets the hover cursor, so the cursor can be checked without a real
    // mouse.
    trash.mouseEnter (hand.event (trash, middle, {}, false));
    EXPECT_TRUE (trash.getMouseCursor() == juce::MouseCursor::NormalCursor);
    click (trash);
    // Calling the delete path directly must not open the dialog either.
    instance.bar().tryDeleteUserPreset();
    EXPECT_EQ (VantorDeletePresetDialog::getOpen(), nullptr);

    instance.bar().setPresetIndex (41, true);
    // The cursor changes when the preset becomes a user preset, even without a new enter event.
    EXPECT_TRUE (trash.getMouseCursor() == juce::MouseCursor::PointingHandCursor); // the mouse is still over it
    click (trash);
    auto* dialog = VantorDeletePresetDialog::getOpen();
    ASSERT_NE (dialog, nullptr);
    // Index 41 is the second user preset, "Mine 2".
    EXPECT_EQ (dialog->getMessageText().getText(), "Delete \"Mine 2\"? This cannot be undone.");
}

TEST_F (BarFixture, ALongNameIsShownCutWithDotsAndStoredWhole)
{
    // Names are cut to 25 characters when stored.
    instance.addUserPreset ("WWWWW MMMMM WWWWW MMMMM WX", 3.0f); // 26 characters: stored as 25
    instance.openEditor();
    instance.bar().setPresetIndex (40, true);

    const juce::String stored = "WWWWW MMMMM WWWWW MMMMM W";
    EXPECT_EQ (processor.getPresetNameForUnifiedIndex (40), stored);
    auto& field = instance.bar().getNameField();
    EXPECT_EQ (field.text, stored);

    const auto font = VantorPresetBar::NameField::fontFor (field.getHeight());
    // Fits the text to the field width less 4, the same width the check below measures against.
    const auto shown = VantorPresetBar::NameField::fittedText (field.text, font, (float) field.getWidth() - 4.0f);
    EXPECT_TRUE (shown.endsWith ("..."));
    // Once the three dots are dropped, what is shown must be a leading part of the stored name.
    EXPECT_TRUE (stored.startsWith (shown.dropLastCharacters (3)));
    EXPECT_LE (font.getStringWidthFloat (shown), (float) field.getWidth() - 4.0f);
    // A short name that fits comes back unchanged, with no dots.
    EXPECT_EQ (VantorPresetBar::NameField::fittedText ("Dub Siren", font, 200.0f), "Dub Siren");
}

TEST_F (BarFixture, LaysOutArrowsAndNameAtTheCanvasSize)
{
    instance.openEditor();
    auto& bar = instance.bar();
    // Inside the 174 x 25 bar there is a 3-pixel inset: previous arrow at 3 to 17, name at 17 to
    // 157, next arrow at 157 to 171, and 3 pixels above and below the 19-pixel row.
    EXPECT_EQ (bar.getBounds(), juce::Rectangle<int> (120, 24, 174, 25));
    EXPECT_EQ (bar.getPrevButton().getBounds(), juce::Rectangle<int> (3, 3, 14, 19));
    EXPECT_EQ (bar.getNextButton().getBounds(), juce::Rectangle<int> (157, 3, 14, 19));
    EXPECT_EQ (bar.getNameField().getBounds(), juce::Rectangle<int> (17, 3, 140, 19));
    // A freshly opened editor shows the numbered name of preset 12.
    EXPECT_EQ (bar.getNameField().text, juce::String (juce::CharPointer_UTF8 ("03 \xe2\x80\x94 Dub Siren")));
}

//==============================================================================
// The browser

TEST_F (BarFixture, OpensOnTheCurrentPresetsCategory)
{
    // Ten user presets, so the tenth lies below the rows the list can show without scrolling.
    for (int k = 0; k < 10; ++k)
        instance.addUserPreset ("Mine " + juce::String (k + 1), 2.0f);
    instance.openEditor();

    instance.bar().setPresetIndex (12, false);
    openBrowser();
    EXPECT_EQ (panel().categoryModel.selectedCategory, 2); // Spring
    EXPECT_EQ (panel().categoryModel.currentCategory, 2);
    EXPECT_EQ (panel().menuModel.currentRow(), 2);         // numbered 03
    EXPECT_EQ (VantorPresetCategoryModel::labelOf (2), "SPRING");

    instance.bar().setPresetIndex (49, false); // the tenth user preset, below the visible rows
    openBrowser();
    EXPECT_EQ (panel().categoryModel.selectedCategory, VantorPresetCategoryModel::kUserCategory);
    EXPECT_EQ (panel().categoryModel.currentCategory, VantorPresetCategoryModel::kUserCategory);
    EXPECT_EQ (panel().menuModel.currentRow(), 9);
    auto* viewport = panel().presetList.getViewport();
    // The row's top and bottom edges must both lie inside the viewport, so the list has scrolled
    // to the current row.
    const int top = 9 * VantorPresetMenuPanel::kPresetRowHeight;
    EXPECT_GE (top, viewport->getViewPositionY());
    EXPECT_LE (top + VantorPresetMenuPanel::kPresetRowHeight, viewport->getViewPositionY() + viewport->getViewHeight());
}

TEST_F (BarFixture, KeysMoveTheCursorWithinAndAcrossCategories)
{
    openWithThreeUserPresets();
    instance.bar().setPresetIndex (12, false);
    auto& browser = openBrowser();

    using K = juce::KeyPress;
    struct Case { const char* what; int category; std::vector<int> keys; int category2; int cursor; };
    const Case cases[] = {
        { "Down from the current preset", 2, { K::downKey }, 2, 3 },
        { "Up from the current preset", 2, { K::upKey }, 2, 1 },
        { "first Down elsewhere", 3, { K::downKey }, 3, 0 },
        { "first Up elsewhere", 3, { K::upKey }, 3, 4 },
        { "Downs stop at the last row", 3, { K::downKey, K::downKey, K::downKey, K::downKey, K::downKey, K::downKey, K::downKey }, 3, 4 },
        { "Ups stop at the first row", 3, { K::downKey, K::upKey, K::upKey }, 3, 0 },
        { "Right on USER wraps to Hall", 8, { K::rightKey }, 0, -1 },
        { "Left on Hall wraps to USER", 0, { K::leftKey }, 8, -1 },
        { "first Down in USER", 8, { K::downKey, K::downKey }, 8, 1 },
    };
    for (const auto& c : cases)
    {
        // Each case shows its category afresh, so the cursor starts from the rule being tested and
        // not from the last case.
        panel().showCategory (c.category);
        // press returns whether the browser used the key. Every key in these cases must be taken.
        for (int key : c.keys)
            EXPECT_TRUE (press (browser, key)) << c.what;
        EXPECT_EQ (panel().categoryModel.selectedCategory, c.category2) << c.what;
        EXPECT_EQ (panel().presetList.hoverRow, c.cursor) << c.what;
    }

    // Keys with a modifier and other keys go on to the editor.
    EXPECT_FALSE (browser.keyPressed (K (K::downKey, juce::ModifierKeys::shiftModifier, 0)));
    // Returning false lets the key reach the editor.
    EXPECT_FALSE (press (browser, 'a'));
}

TEST_F (BarFixture, ReturnChoosesTheCursorsPresetOnlyWhenThereIsACursor)
{
    openWithThreeUserPresets();
    instance.bar().setPresetIndex (12, true);
    auto& browser = openBrowser();
    panel().showCategory (3);

    // Category 3 has no cursor yet, so Return is taken but chooses nothing and the browser stays
    // open.
    EXPECT_TRUE (press (browser, juce::KeyPress::returnKey));
    EXPECT_EQ (VantorPresetDropdown::getOpen(), &browser);
    EXPECT_TRUE (browser.isVisible());
    EXPECT_EQ (processor.getCurrentPresetIndex(), 12);

    press (browser, juce::KeyPress::downKey);
    press (browser, juce::KeyPress::downKey);
    // The first Down lands on row 0 and the second on row 1, which is preset 16.
    EXPECT_TRUE (press (browser, juce::KeyPress::returnKey));
    EXPECT_EQ (processor.getCurrentPresetIndex(), 16);      // applied at once
    EXPECT_NEAR (instance.decay(), factoryDecay (16), 1e-3f);
    EXPECT_FALSE (browser.isVisible());                     // hidden at once
    pump();
    // The browser is hidden at once, but it is removed only after the message loop runs.
    EXPECT_EQ (VantorPresetDropdown::getOpen(), nullptr);   // gone on the next turn
}

TEST_F (BarFixture, EscapeAndAClickOutsideClose)
{
    openWithThreeUserPresets();
    EXPECT_TRUE (press (openBrowser(), juce::KeyPress::escapeKey));
    EXPECT_EQ (VantorPresetDropdown::getOpen(), nullptr);

    auto& backdrop = openBrowser().getBackdrop();
    // The browser closes on the mouse-down itself. The index stays at 12, where a freshly opened
    // editor starts, so nothing was chosen.
    hand.down (backdrop, { 5, 5 }); // the press closes it: there is nothing left to release on
    EXPECT_EQ (VantorPresetDropdown::getOpen(), nullptr);
    EXPECT_EQ (processor.getCurrentPresetIndex(), 12);
}

TEST_F (BarFixture, TheEmptyUserCategoryShowsHintsAndIgnoresUpAndDown)
{
    instance.openEditor();
    auto& browser = openBrowser();

    /** Light pixels in the middle band of the preset list, where the hints are. */
    auto hintPixels = [&]
    {
        auto& list = panel().presetList;
        const auto image = panel().createComponentSnapshot (panel().getLocalBounds(), true, 1.0f);
        int light = 0;
        for (int y = list.getY() + list.getHeight() / 2 - 24; y < list.getY() + list.getHeight() / 2 + 32; ++y)
            for (int x = list.getX(); x < list.getRight(); ++x)
                light += image.getPixelAt (x, y).getBrightness() > 0.4f ? 1 : 0;
        return light;
    };

    panel().showCategory (VantorPresetCategoryModel::kUserCategory);
    EXPECT_GT (hintPixels(), 20);
    for (int key : { juce::KeyPress::downKey, juce::KeyPress::upKey })
    {
        // Up and Down are taken but leave the cursor at -1, because there is no row to move to.
        EXPECT_TRUE (press (browser, key));
        EXPECT_EQ (panel().presetList.hoverRow, -1);
    }
    EXPECT_TRUE (press (browser, juce::KeyPress::returnKey));
    EXPECT_EQ (VantorPresetDropdown::getOpen(), &browser);

    instance.addUserPreset ("Mine", 2.0f);
    // The category is shown again so the list rebuilds with the new preset. Once there is a row,
    // the hints are gone.
    panel().showCategory (VantorPresetCategoryModel::kUserCategory);
    EXPECT_EQ (hintPixels(), 0);
}

TEST_F (BarFixture, AClickChoosesAndARightClickDoesNothing)
{
    openWithThreeUserPresets();
    openBrowser();

    // A right-click on category row 5 leaves Spring (2) selected. A left click on row 8 selects
    // USER.
    rightClick (rowOf (panel().categoryList, 5));
    EXPECT_EQ (panel().categoryModel.selectedCategory, 2);
    click (rowOf (panel().categoryList, 8));
    EXPECT_EQ (panel().categoryModel.selectedCategory, 8);

    rightClick (rowOf (panel().presetList, 1));
    EXPECT_EQ (processor.getCurrentPresetIndex(), 12);
    EXPECT_TRUE (VantorPresetDropdown::getOpen()->isVisible());

    click (rowOf (panel().presetList, 1));
    // Row 1 of USER is preset 41, whose decay of 22 s proves it was applied.
    EXPECT_EQ (processor.getCurrentPresetIndex(), 41);
    EXPECT_NEAR (instance.decay(), 22.0f, 1e-3f);
    pump();
    EXPECT_EQ (VantorPresetDropdown::getOpen(), nullptr);
}

TEST_F (BarFixture, TheMouseMovesTheCursor)
{
    openWithThreeUserPresets();
    openBrowser();
    auto& row = rowOf (panel().presetList, 3);
    const auto e = hand.event (row, row.getLocalBounds().toFloat().getCentre(), {}, false);
    // The move is made relative to the list, as the list would receive it from its row.
    panel().presetList.mouseMove (e.getEventRelativeTo (&panel().presetList));
    EXPECT_EQ (panel().presetList.hoverRow, 3);
    press (*VantorPresetDropdown::getOpen(), juce::KeyPress::downKey);
    // The keyboard carries on from the row the mouse chose.
    EXPECT_EQ (panel().presetList.hoverRow, 4);
}

TEST_F (BarFixture, PlacesThePanelBelowTheBarOrAboveItKeepingAMargin)
{
    struct Case { int parentW, parentH; juce::Rectangle<int> bar; juce::Point<int> panel; };
    // The panel is 300 x 263. It is centred under the bar and 4 pixels below it, for example 207 -
    // 150 = 57 and 49 + 4 = 53. If it would pass the bottom, it goes 4 pixels above the bar: 600 -
    // 4 - 263 = 333. It is held 4 pixels from every edge: 335 - 150 = 185 is held to 422 - 4 - 300
    // = 118. When the parent is narrower than the panel, the left limit of 4 wins.
    const Case cases[] = {
        { 422, 689, { 120, 24, 174, 25 }, { 57, 53 } },     // the editor's own place: below
        { 422, 689, { 120, 600, 174, 25 }, { 57, 333 } },   // near the bottom: above
        { 422, 300, { 120, 250, 174, 25 }, { 57, 4 } },     // short: above, held 4 from the top
        { 422, 689, { 0, 24, 174, 25 }, { 4, 53 } },        // held 4 from the left
        { 422, 689, { 248, 24, 174, 25 }, { 118, 53 } },    // and from the right
        { 280, 689, { 50, 24, 174, 25 }, { 4, 53 } },       // narrower than the panel: at 4
    };
    for (const auto& c : cases)
    {
        juce::Component parent;
        parent.setSize (c.parentW, c.parentH);
        VantorPresetBar bar (processor);
        parent.addAndMakeVisible (bar);
        bar.setBounds (c.bar);

        bar.showPresetMenu();
        auto* browser = VantorPresetDropdown::getOpen();
        ASSERT_NE (browser, nullptr);
        auto& p = browser->getPanel();
        // The browser covers the whole parent, and the panel sits inside it.
        EXPECT_EQ (browser->getBounds(), parent.getLocalBounds());
        // It fades in from 3 pixels lower.
        EXPECT_EQ (p.getPosition(), c.panel.translated (0, 3));
        EXPECT_EQ (p.getAlpha(), 0.0f);
        juce::Desktop::getInstance().getAnimator().cancelAllAnimations (true);
        EXPECT_EQ (p.getBounds(), juce::Rectangle<int> (c.panel.x, c.panel.y, 300, 263)) << c.bar.toString();
        EXPECT_EQ (p.getAlpha(), 1.0f);
        VantorPresetDropdown::closeOpen();
    }
}

TEST_F (BarFixture, AnOpenBrowserFollowsTheEditorWhenItIsResized)
{
    instance.openEditor();
    auto& browser = openBrowser();
    auto& editor = *instance.editor;
    for (const int width : { 527, 317 })
    {
        // The height follows the width through the editor's sizing rule, so the canvas scales the
        // bar.
        editor.setSize (width, VantorEditorSizing::heightForWidth (width));
        EXPECT_EQ (browser.getBounds(), editor.getLocalBounds()) << width;
        EXPECT_EQ (browser.getBackdrop().getBounds(), editor.getLocalBounds()) << width;
        // Still hanging under the bar, which the canvas has scaled and moved.
        const auto bar = editor.getLocalArea (&instance.bar(), instance.bar().getLocalBounds());
        const auto p = browser.getPanel().getBounds();
        EXPECT_EQ (p.getY(), bar.getBottom() + VantorPresetDropdown::kMargin) << width;
        // The panel centre follows the bar centre, held so the panel stays 4 pixels inside the
        // editor. The tolerance of 1 allows for rounding half the width.
        EXPECT_NEAR (p.getCentreX(), juce::jlimit (p.getWidth() / 2 + 4, width - p.getWidth() / 2 - 4, bar.getCentreX()), 1) << width;
    }
}

TEST_F (BarFixture, ReconfiguresAnOpenBrowserWhenTheUserListChanges)
{
    openWithThreeUserPresets();
    instance.bar().setPresetIndex (42, true);
    openBrowser();
    ASSERT_EQ (panel().menuModel.getNumRows(), 3);

    ASSERT_TRUE (processor.userPresets.deleteUserPreset ("Mine 1"));
    // With Mine 1 gone, the current preset Mine 3 moves from 42 to 41. The open list drops to two
    // rows, with the cursor on row 1.
    instance.bar().onUserListMutated (40);
    EXPECT_EQ (panel().menuModel.getNumRows(), 2);
    EXPECT_EQ (panel().menuModel.currentIndex, 41);
    EXPECT_EQ (panel().menuModel.currentRow(), 1);
}
