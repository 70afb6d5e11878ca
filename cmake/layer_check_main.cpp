// Linked with one layer's objects whole and the layers it names, nothing else: the build fails
// with an undefined symbol when the layer calls into a layer it did not name.
int main() {
    return 0;
}
