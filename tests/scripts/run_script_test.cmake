# Runs one script test: -DKELPO=tool -DSCRIPT=file.kps -DMODE=source|image|gc0 -DWORK=dir
# The script runs in its own folder (so it can read fixtures beside it) with one argument, its
# sandbox folder.
get_filename_component(dir ${SCRIPT} DIRECTORY)
get_filename_component(base ${SCRIPT} NAME_WE)
set(expected_out "${dir}/${base}.out")
set(expected_err "${dir}/${base}.err")

file(STRINGS ${SCRIPT} first_line LIMIT_COUNT 1)
set(expected_status 0)
if(first_line MATCHES "^// exit: ([0-9]+)")
    set(expected_status ${CMAKE_MATCH_1})
endif()

# Scripts run in UTC, or in the time zone a line "// tz: ZONE" names (dates print local time).
file(STRINGS ${SCRIPT} zone_line REGEX "^// tz: " LIMIT_COUNT 1)
set(ENV{TZ} UTC)
if(zone_line MATCHES "^// tz: (.+)$")
    set(ENV{TZ} ${CMAKE_MATCH_1})
endif()

# A line "// options: ..." gives the script's own kelpo options (for example a heap limit).
set(script_options)
file(STRINGS ${SCRIPT} options_line REGEX "^// options: " LIMIT_COUNT 1)
if(options_line MATCHES "^// options: (.+)$")
    separate_arguments(script_options UNIX_COMMAND "${CMAKE_MATCH_1}")
endif()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# Scripts that touch the machine do it inside a sandbox of their own: ARGV[0] is an empty
# directory for their files, and the temporary folder, the home folder and the registry store
# all lie inside the test's work folder.
set(sandbox ${WORK}/sandbox)
file(MAKE_DIRECTORY ${sandbox} ${WORK}/tmp ${WORK}/home)
set(ENV{TMPDIR} ${WORK}/tmp)
set(ENV{HOME} ${WORK}/home)
unset(ENV{XDG_DATA_HOME})
unset(ENV{XDG_CONFIG_HOME})
set(ENV{KELPO_REGISTRY} ${WORK}/registry.sqlite3)
set(options)
set(target ${SCRIPT})
if(MODE STREQUAL "image")
    set(target ${WORK}/${base}.kpc)
    execute_process(COMMAND ${KELPO} compile ${SCRIPT} -o ${target} RESULT_VARIABLE status
                    OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
        # A script that must not compile is checked from source only.
        if(expected_status EQUAL 1)
            return()
        endif()
        message(FATAL_ERROR "compiling ${SCRIPT} failed (${status}):\n${err}")
    endif()
elseif(MODE STREQUAL "gc0")
    set(options --gc-threshold 0)
endif()

execute_process(COMMAND ${KELPO} ${script_options} ${options} run ${target} ${sandbox} WORKING_DIRECTORY ${dir}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL expected_status)
    message(FATAL_ERROR "exit status ${status}, expected ${expected_status}\n--- stdout\n${out}--- stderr\n${err}")
endif()
if(EXISTS ${expected_out})
    file(READ ${expected_out} want)
else()
    set(want "")
endif()
if(NOT out STREQUAL want)
    file(WRITE ${WORK}/actual.out "${out}")
    execute_process(COMMAND diff -u ${expected_out} ${WORK}/actual.out OUTPUT_VARIABLE difference)
    message(FATAL_ERROR "standard output differs:\n${difference}\n--- stderr\n${err}")
endif()
if(EXISTS ${expected_err})
    file(READ ${expected_err} want_err)
    if(NOT err STREQUAL want_err)
        message(FATAL_ERROR "standard error differs:\n--- expected\n${want_err}--- actual\n${err}")
    endif()
endif()
