-- The Workshop table without Steam: every function answers its neutral value and none raises.
local testing = bridge.script.load("testing")()
local check = testing.check

local ws = bridge.steam.workshop

local function run()
    check(ws.getMetadata("1001") == false, "details answer false")
    local subscribed = ws.listSubscriptions()
    check(type(subscribed) == "table" and next(subscribed) == nil, "no subscriptions")
    check(ws.pollSubscriptionUpdate() == false, "no subscription change")
    check(ws.create() == 0 and ws.createLegacy("a.dat") == 0, "no creation")
    local result, id = ws.pollCreationResult(1)
    check(result == 0 and id == "", "a creation polls as 0 and empty text")
    local progress = ws.pollUpdateProgress("5")
    check(progress.fileID == "0" and progress.status == 0 and progress.resultCode == 0 and progress.progress == 0
          and progress.progressMax == 1, "update progress of nothing")
    check(ws.updateItemInit("1001", false) == "", "no update handle")
    check(ws.updateItemSet("1", 2, "Title") == false and ws.updateItemFinish("1") == false, "updates are refused")
    check(ws.download("1001", true) == false and ws.getStatus("1001") == 0, "no download and no state")
    check(ws.getInstallPath("1001") == "" and ws.getLegacyData("1001", -1) == "", "no install path and no data")
    check(#ws.listPublications() == 0 and ws.isPublicationListUpToDate() == false, "no publications")
    check(ws.getLegacyFileWriteStatus("a.dat") == 0, "no legacy file")
    check(ws.showLicenseAgreement() == false and ws.isLicenseAgreementAccepted() == false, "no agreement")
    local ok = pcall(function()
        ws.updatePublications()
        ws.writeLegacyFile("a.dat", "x")
        ws.setAppDependency("1001", 480, true)
        ws.trackPlaytime(3, true) -- has no length, but without Steam nothing is read
        ws.updateLicenseAgreementStatus()
    end)
    check(ok, "the functions without results do nothing")
end

testing.run(run)

return true
