// The small dialog that ends an uninstall: the package's title picture, the sentence that the
// product is gone, and the restart choice when the package wants one.
#pragma once

#include <string>
#include <vector>

#include "controls/image_button.h"
#include "framework/dialog.h"
#include "framework/handles.h"
#include "restart/handover.h"
#include "restart/restart_resource.h"

// "%s" in `pattern` replaced by `values` in order; a "%s" without a value is dropped.
std::string FillPlaceholders(const std::string& pattern, const std::vector<std::string>& values);

class CEndDialog : public CDialog {
public:
    static constexpr int kTemplate = IDD_RESTART_END;

    // `leftOver`: the install folder could not be removed entirely (the text then says so).
    CEndDialog(const HandOver& handOver, bool leftOver);

    // After DoModal: the user chose to restart now (only possible when the restart flag is set).
    bool RestartRequested() const { return restartRequested_; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void DoDataExchange(CDataExchange* pDX) override;

private:
    HandOver handOver_;
    bool leftOver_;
    bool restartRequested_ = false;
    CImageButton picture_;
    UniqueBitmap bitmap_;  // the title picture, lent to picture_
};
