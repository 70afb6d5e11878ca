# The Ansible collection (ansible/) run for real: ansible-playbook against three local station
# hosts, their devices from uprovia-devsim --count. Not under the sanitizers: it runs the
# programs as a site would, and takes a minute or two.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
find_program(UPROVIA_ANSIBLE_PLAYBOOK ansible-playbook REQUIRED)
if(NOT CMAKE_CXX_FLAGS MATCHES "sanitize")
    add_test(NAME ansible.ManySites
        COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/ansible/many_sites_test.py
            $<TARGET_FILE:uprovia-cli> $<TARGET_FILE:uprovia-devsim> ${PROJECT_SOURCE_DIR}/ansible)
    set_tests_properties(ansible.ManySites PROPERTIES LABELS ansible TIMEOUT 900)
endif()
