; One million INT 81h round trips through a guest handler (INC BX; IRET) that the program
; puts in the vector table itself. DX:AX = the round trips made (1000000) at the end.
        bits 16
        org 0
        xor ax, ax
        mov es, ax
        mov word [es:81h*4], handler
        mov [es:81h*4+2], cs
        mov si, 1000
outer:  mov cx, 1000
inner:  int 81h
        loop inner
        dec si
        jnz outer
        mov ax, 4240h               ; 1000000 = 000F.4240h
        mov dx, 000Fh
        hlt
handler:
        inc bx
        iret
