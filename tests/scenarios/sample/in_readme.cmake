# The README shows SCRIPT whole, as a block of its own: fails when the two have drifted apart.
file(READ ${README} readme)
file(READ ${SCRIPT} script)
string(FIND "${readme}" "```\n${script}```\n" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${README} does not show ${SCRIPT} as it is: change them together")
endif()
