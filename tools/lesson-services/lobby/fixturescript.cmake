# Writes the fixture as a script beside the lobby page, so that the page and
# the services never disagree on accounts and rooms.
#   cmake -DFIXTURE=fixture.json -DOUT=fixture.js -P fixturescript.cmake
file(READ "${FIXTURE}" json)
file(WRITE "${OUT}.tmp" "// Written by the build from the lesson services' fixture.json.\nwindow.lessonFixture = ${json};\n")
file(RENAME "${OUT}.tmp" "${OUT}")
