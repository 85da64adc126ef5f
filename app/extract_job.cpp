// The package's extraction job, run by the extraction dialog's worker thread. Kept apart from
// the dialog so that the dialog (and its tests) do not pull in the package loader.
#include "app/extract_dialog.h"
#include "engine/install_record.h"
#include "payload/package_settings.h"

int RunPackageExtraction(IExtractProgress* progress) {
    theSettings.progressSink = progress;
    const int loaded = theSettings.LoadPackage();
    // The dialog behind the sink does not outlive the modal run; nothing reports after this.
    theSettings.progressSink = nullptr;
    if (!loaded) return kExtractFailed;

    // An installed product is uninstalled from its install folder only; a copy started elsewhere
    // (a download run a second time) is sent there.
    InstallRecord record;
    if (record.Load() && !record.IsRunningFromSetupDirectory()) return kExtractWrongFolder;
    return kExtractGoOn;
}
