// The program of a layer linked alone with the layers below it: it runs nothing, and
// links only when the layer calls nothing above it.
int main() { return 0; }
