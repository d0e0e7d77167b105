/*
 * Sends every alert through one presenter kept in a function-local static, which starts as the
 * toolkit's asynchronous message box. ScopedPresenter swaps in another presenter and puts the
 * previous one back when destroyed, so nested swaps unwind in reverse order.
 */
#include "VantorAlerts.h"

namespace VantorAlerts
{
    namespace
    {
        void showAlertWindow (const Alert& alert, juce::Component* associated, ResultCallback onResult)
        {
            auto options = juce::MessageBoxOptions()
                               .withIconType (alert.icon)
                               .withTitle (alert.title)
                               .withMessage (alert.message)
                               .withAssociatedComponent (associated);
            for (const auto& button : alert.buttons)
                options = options.withButton (button);
            // The callback is checked before it is called because `show` defaults onResult to an
            // empty function.
            juce::AlertWindow::showAsync (options, [onResult] (int result) { if (onResult) onResult (result); });
        }

        Presenter& presenter()
        {
            static Presenter current = showAlertWindow;
            return current;
        }
    }

    void show (const Alert& alert, juce::Component* associated, ResultCallback onResult)
    {
        presenter() (alert, associated, std::move (onResult));
    }

    juce::String cannotWriteMessage (const juce::File& folder)
    {
        return "Vantor could not write to\n" + folder.getFullPathName()
               + "\n\nReinstalling Orvistal Vantor restores this folder's permissions.";
    }

    // std::exchange installs `p` and hands back the old presenter in one step, and the destructor
    // restores it.
    ScopedPresenter::ScopedPresenter (Presenter p) : previous (std::exchange (presenter(), std::move (p))) {}

    ScopedPresenter::~ScopedPresenter() { presenter() = std::move (previous); }
}
