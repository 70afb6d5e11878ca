# The Ansible collection (ansible/): its module unit tests on canned runs of uprovia-cli,
# ansible-test sanity with Debian's tools, and the collection run for real (ansible-playbook
# against three local station hosts, their devices from uprovia-devsim --count). Debian's own
# Python runs the first two: ansible-core and the sanity tools are its packages.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(UPROVIA_ANSIBLE_PLAYBOOK ansible-playbook REQUIRED)
find_program(UPROVIA_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)

add_test(NAME ansible.ModuleUnits
    COMMAND ${UPROVIA_DEBIAN_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/ansible/module_units.py
        ${PROJECT_SOURCE_DIR}/ansible)
set_tests_properties(ansible.ModuleUnits PROPERTIES LABELS "unit;ansible" TIMEOUT 60)

# Not under the sanitizers: the sanity run reads only the collection, and the play runs the
# programs as a site would; both take minutes, so they start first (COST) and run beside the rest.
if(NOT CMAKE_CXX_FLAGS MATCHES "sanitize")
    # A minute or two: ansible-test runs some thirty tests over the collection.
    add_test(NAME ansible.Sanity
        COMMAND ${UPROVIA_DEBIAN_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/ansible/sanity.py
            ${PROJECT_SOURCE_DIR}/ansible)
    set_tests_properties(ansible.Sanity PROPERTIES LABELS ansible TIMEOUT 600 SKIP_RETURN_CODE 77
        COST 500)

    add_test(NAME ansible.ManySites
        COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/ansible/many_sites_test.py
            $<TARGET_FILE:uprovia-cli> $<TARGET_FILE:uprovia-devsim> ${PROJECT_SOURCE_DIR}/ansible)
    set_tests_properties(ansible.ManySites PROPERTIES LABELS ansible TIMEOUT 900
        COST 1000)
endif()
