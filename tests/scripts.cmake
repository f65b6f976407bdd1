# The set-up scripts: which Debian mirror install-deps takes from the machine's apt sources.
add_test(NAME DebianMirror.ReadsTheMachinesAptSources
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/debian_mirror_test.sh ${CMAKE_SOURCE_DIR}/scripts/debian-mirror)
# How make run starts the local Core and Studio, with stand-ins for both.
add_test(NAME RunStudio.ShowsTheCoresLinesAndStopsItWithStudio
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/scripts/run_studio_test.sh ${CMAKE_SOURCE_DIR}/scripts/run-studio)
